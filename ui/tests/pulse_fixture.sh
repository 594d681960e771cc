#!/usr/bin/env bash
# A sound server of its own for the button sound tests: pulseaudio with one null sink
# ("tovanel"), whose monitor a test records what was played from. It listens only on
# STATE_DIR/native, so that no other test's program plays into it; a test reaches it
# with PULSE_SERVER=unix:STATE_DIR/native (Wine's audio driver reads it).
#
#   pulse_fixture.sh start STATE_DIR
#   pulse_fixture.sh stop STATE_DIR
set -euo pipefail
command=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)

stop_server() {
  if [ -f "$state/pid" ]; then
    pid=$(cat "$state/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$state/pid"
  fi
}

case "$command" in
  start)
    command -v pulseaudio >/dev/null || { echo "pulse_fixture: pulseaudio is missing (scripts/setup.sh)" >&2; exit 1; }
    stop_server
    rm -rf "$state/runtime" "$state/native"
    mkdir -p "$state/runtime" "$state/home"
    # No default script, no D-Bus, no idle exit; the daemon's own files stay in STATE_DIR.
    HOME="$state/home" PULSE_RUNTIME_PATH="$state/runtime" PULSE_STATE_PATH="$state/runtime" \
      setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit=no \
        -L "module-null-sink sink_name=tovanel rate=44100 channels=2" \
        -L "module-native-protocol-unix socket=$state/native auth-anonymous=1" \
        </dev/null >"$state/server.log" 2>&1 &
    echo $! > "$state/pid"
    for _ in $(seq 100); do
      PULSE_SERVER="unix:$state/native" pactl info >/dev/null 2>&1 && break
      sleep 0.05
    done
    PULSE_SERVER="unix:$state/native" pactl info >/dev/null 2>&1 || { cat "$state/server.log" >&2; exit 1; }
    echo "pulse_fixture: unix:$state/native"
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "pulse_fixture: start or stop" >&2
    exit 2
    ;;
esac
