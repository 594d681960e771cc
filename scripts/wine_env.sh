# Sourced: a Wine prefix in the build tree, one persistent wineserver and an Xvfb
# display for the programs that make windows. Stopped again by wine_env_stop.
build=${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}
# TOVANEL_WINEPREFIX: another prefix, for a run that must not share the test suite's.
export WINEPREFIX="${TOVANEL_WINEPREFIX:-$build/wineprefix}" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"
if [ -z "${DISPLAY:-}" ]; then
  # The display of an earlier run of this build tree that was killed goes first.
  TOVANEL_XVFB_PIDFILE="$build/xvfb.pid"
  if [ -f "$TOVANEL_XVFB_PIDFILE" ]; then
    tovanel_old=$(cat "$TOVANEL_XVFB_PIDFILE")
    if grep -qa displayfd "/proc/$tovanel_old/cmdline" 2>/dev/null; then kill "$tovanel_old" 2>/dev/null || true; fi
    rm -f "$TOVANEL_XVFB_PIDFILE"
  fi
  # Xvfb takes the first free display itself and tells its number once it accepts
  # clients, so that runs side by side never pick the same one.
  tovanel_displayfd=$(mktemp -u)
  mkfifo "$tovanel_displayfd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tovanel_displayfd" </dev/null >/dev/null 2>&1 &
  TOVANEL_XVFB_PID=$!
  echo "$TOVANEL_XVFB_PID" > "$TOVANEL_XVFB_PIDFILE"
  read -r -t 30 tovanel_display <"$tovanel_displayfd" || true
  rm -f "$tovanel_displayfd"
  [ -n "${tovanel_display:-}" ] && export DISPLAY=":$tovanel_display"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # First use: create the prefix and let its server finish before keeping one alive.
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
fi
# The server daemonizes once ready; then start Wine's services with null handles so no
# test's output pipe is inherited by them.
# A server that a build step's Wine call left behind refuses a second one until it has
# gone (a few seconds); an earlier persistent one is simply kept.
for _ in $(seq 50); do
  wineserver -p </dev/null >/dev/null 2>&1 && break
  sleep 0.2
done
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
# For output a person reads (the main job, the benchmarks): on a machine without a sound
# card, Wine's ALSA driver prints its failed probes into every program's error output.
# Without that driver Wine has no sound device, and sounds are silent.
wine_env_quiet_audio() {
  if ! grep -qs '^ *[0-9]' /proc/asound/cards; then
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv=d"
  fi
}
wine_env_stop() {
  wineserver -k 2>/dev/null || true
  if [ -n "${TOVANEL_XVFB_PID:-}" ]; then
    kill "$TOVANEL_XVFB_PID" 2>/dev/null || true
    rm -f "$TOVANEL_XVFB_PIDFILE"
  fi
}
