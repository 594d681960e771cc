#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest. The program's output goes through a
# file: Wine's helper processes (services, the desktop) that a program starts inherit its
# standard handles and outlive it, and ctest would wait for them on a pipe.
# TOVANEL_TEST_TIMEOUT (seconds, set by the test's registration): the program is stopped
# a little before ctest would kill this script, so that what it printed is still shown.
log=$(mktemp)
limit=${TOVANEL_TEST_TIMEOUT:-0}
if [ "$limit" -gt 30 ]; then
  timeout -k 5 $((limit - 20)) wine "$@" >"$log" 2>&1 </dev/null
  rc=$?
  [ $rc = 124 ] && echo "run_under_wine: stopped after $((limit - 20)) s" >>"$log"
else
  wine "$@" >"$log" 2>&1 </dev/null
  rc=$?
fi
cat "$log"
rm -f "$log"
exit $rc
