#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest. The program's output goes through a
# file: Wine's helper processes (services, the desktop) that a program starts inherit its
# standard handles and outlive it, and ctest would wait for them on a pipe.
# TOVANEL_TEST_TIMEOUT (seconds, set by the test's registration): the program is stopped
# a little before ctest would kill this script, so that what it printed is still shown
# and its desktop is still taken down.
# TOVANEL_OWN_DESKTOP=1 (window tests, see cmake/testing.cmake): the program runs on a
# display, in a Wine prefix and with a wineserver of its own (own_desktop.sh), named
# after TOVANEL_TEST_NAME; otherwise in the run's shared prefix (scripts/wine_env.sh).
here=$(cd "$(dirname "$0")" && pwd)
log=$(mktemp)
finish() {
  [ -n "${TOVANEL_OWN_DESKTOP:-}" ] && own_desktop_stop
  rm -f "$log"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

if [ -n "${TOVANEL_OWN_DESKTOP:-}" ]; then
  source "$here/own_desktop.sh"
  name=${TOVANEL_TEST_NAME:-$(basename "$1" .exe)}
  own_desktop_start "$name" || exit 1
fi

limit=${TOVANEL_TEST_TIMEOUT:-0}
if [ "$limit" -gt 30 ]; then
  # The 20 s left over take the desktop down; its start counts against the limit.
  left=$((limit - 20 - SECONDS))
  timeout -k 5 $left wine "$@" >"$log" 2>&1 </dev/null
  rc=$?
  [ $rc = 124 ] && echo "run_under_wine: stopped after $left s" >>"$log"
else
  wine "$@" >"$log" 2>&1 </dev/null
  rc=$?
fi
cat "$log"
exit $rc
