#!/usr/bin/env bash
# Runs a command for ctest that starts Windows programs itself (a test script, not a
# Windows program: run_under_wine.sh runs those). With TOVANEL_OWN_DESKTOP=1 (see
# tovanel_own_desktop in cmake/testing.cmake) it runs on a display, in a Wine prefix and
# with a wineserver of its own (own_desktop.sh), named after TOVANEL_TEST_NAME, taken
# down when the command ends; otherwise in the run's shared prefix.
here=$(cd "$(dirname "$0")" && pwd)
finish() {
  [ -n "${TOVANEL_OWN_DESKTOP:-}" ] && own_desktop_stop
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

if [ -n "${TOVANEL_OWN_DESKTOP:-}" ]; then
  source "$here/own_desktop.sh"
  own_desktop_start "${TOVANEL_TEST_NAME:-desktop}" || exit 1
fi
"$@" </dev/null
