#!/usr/bin/env bash
# Runs one Windows test program under Wine on a screen of another DPI: in a Wine prefix
# of its own in the build tree (made on first use) whose LogPixels setting is DPI, with
# a Wine server of its own that is ended afterwards. The test suite's prefix and server
# are not touched.
#   run_at_dpi.sh DPI PROGRAM [ARGUMENTS...]   (TOVANEL_BINARY_DIR set by ctest)
set -uo pipefail
dpi=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="$TOVANEL_BINARY_DIR/wineprefix-dpi$dpi" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export TOVANEL_EXPECTED_DPI=$dpi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w 2>/dev/null
fi
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null' EXIT
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
bash "$here/run_under_wine.sh" "$@"
