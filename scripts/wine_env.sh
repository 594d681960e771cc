# Sourced: a Wine prefix in the build tree, one persistent wineserver and an Xvfb
# display for the programs that make windows. Stopped again by wine_env_stop.
build=${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}
# TOVANEL_WINEPREFIX: another prefix, for a run that must not share the test suite's.
export WINEPREFIX="${TOVANEL_WINEPREFIX:-$build/wineprefix}" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    TOVANEL_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    break
  done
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
  [ -n "${TOVANEL_XVFB_PID:-}" ] && kill "$TOVANEL_XVFB_PID" 2>/dev/null || true
}
