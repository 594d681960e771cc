#!/usr/bin/env bash
# The file server without range support (whole_file_server.py) for the repair tests.
#   whole_file_server.sh start STATE_DIR ROOT    writes STATE_DIR/port
#   whole_file_server.sh stop STATE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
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
    root=${3:?root folder}
    stop_server
    mkdir -p "$root"
    rm -f "$state/port"
    setsid python3 "$here/whole_file_server.py" "$root" "$state/port" </dev/null >"$state/server.log" 2>&1 &
    echo $! > "$state/pid"
    for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.05; done
    [ -s "$state/port" ] || { cat "$state/server.log" >&2; exit 1; }
    echo "whole_file_server: port $(cat "$state/port")"
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "usage: $0 start|stop STATE_DIR [ROOT]" >&2
    exit 2
    ;;
esac
