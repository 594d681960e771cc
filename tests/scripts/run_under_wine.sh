#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest. The program's output goes through a
# file: Wine's helper processes (services, the desktop) that a program starts inherit its
# standard handles and outlive it, and ctest would wait for them on a pipe.
log=$(mktemp)
wine "$@" >"$log" 2>&1 </dev/null
rc=$?
cat "$log"
rm -f "$log"
exit $rc
