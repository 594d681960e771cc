#!/usr/bin/env bash
# The main job's output holds only what scripts/demo.sh prints and what the launcher
# shows through watch-launcher: every line must have one of their shapes, and none may
# carry a sound driver's, Wine's or a media framework's own messages. The demo runs in
# a Wine prefix of its own (it ends its Wine server when done) on the test display.
#   demo_output_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
export BUILD_DIR=$2
export TOVANEL_WINEPREFIX="$BUILD_DIR/wineprefix-demo"
output="$BUILD_DIR/demo-output.txt"
bash "$source_dir/scripts/demo.sh" </dev/null >"$output" 2>&1
status=$?
failed=0
fail() { echo "FAIL: $*"; failed=1; }
[ "$status" = 0 ] || fail "demo.sh exited with $status"
# The demo's own checks, as a newcomer reads them.
grep -qx '  status: Patch process complete\.' "$output" || fail "no \"Patch process complete.\" status"
grep -qx '  launcher exit code: 0' "$output" || fail "the launcher did not end with 0"
grep -q '^   the sample client was started with: -t:\*\*\*\*\*\*\*\* player $' "$output" ||
  fail "the sample client was not started with the masked login"
grep -q '^   patch state in sample.inf: 5$' "$output" || fail "the installation was not patched to 5"
# Lines of the script (headings, its indented listings) and of watch-launcher.
own='^$|^== |^   |^  (window|status|login|screenshot|the launcher|the client|closing|launcher exit code):? '
foreign=$(grep -nEv "$own" "$output")
[ -z "$foreign" ] || fail "lines the demo did not print itself:"$'\n'"$foreign"
noise=$(grep -niE 'ALSA lib|fixme:|err:|warn:|wine:|gstreamer|pulseaudio|jack|Xlib' "$output")
[ -z "$noise" ] || fail "driver or Wine messages:"$'\n'"$noise"
if [ "$failed" = 0 ]; then
  echo "demo output: $(wc -l <"$output") lines, all of them the demo's own"
else
  echo "--- the demo's output:"
  cat "$output"
fi
exit "$failed"
