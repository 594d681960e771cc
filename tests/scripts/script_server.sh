#!/usr/bin/env bash
# A test server written as a Python script (fault_server.py, the repair's
# whole_file_server.py), run in the background until it is stopped.
#   script_server.sh start STATE_DIR SCRIPT.py [ARGUMENTS...]    writes STATE_DIR/port
#   script_server.sh stop STATE_DIR
# The script is started as `SCRIPT.py STATE_DIR/port ARGUMENTS...` and writes the port it
# listens on to that file once it listens; its output goes to STATE_DIR/server.log.
set -euo pipefail
command=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)

stop_server() {
  if [ -f "$state/pid" ]; then
    kill "$(cat "$state/pid")" 2>/dev/null || true
    rm -f "$state/pid"
  fi
}

case "$command" in
  start)
    script=${3:?server script}
    shift 3
    stop_server
    rm -f "$state/port"
    setsid python3 "$script" "$state/port" "$@" </dev/null >"$state/server.log" 2>&1 &
    echo $! > "$state/pid"
    for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.05; done
    [ -s "$state/port" ] || { cat "$state/server.log" >&2; exit 1; }
    echo "$(basename "$script" .py): port $(cat "$state/port")"
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "usage: $0 start STATE_DIR SCRIPT.py [ARGUMENTS...] | stop STATE_DIR" >&2
    exit 2
    ;;
esac
