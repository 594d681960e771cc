#!/usr/bin/env bash
# The main job, end to end: builds the launchers, starts nginx on 127.0.0.1 serving a
# sample patch set built here, and starts the sample launcher (tovanel-sample.exe) in
# a sample installation. Its window patches the installation; this script prints the
# status texts the window showed, logs in as a player (a name and a password typed,
# "Save" ticked, ENTER pressed), which starts the sample client beside it, saves a
# screenshot of the window, closes the launcher as a player would (a close request)
# once it is back, and shows the result. The window appears on the
# display in DISPLAY, or on a virtual display started here. Exit code: the launcher's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh" >/dev/null
own_display=${DISPLAY:-}
set +e
source "$here/scripts/wine_env.sh"
source "$here/scripts/sample_site.sh"
set -e
# No sound-driver messages in this output (a machine without a sound card).
wine_env_quiet_audio

demo="$BUILD_DIR/demo"
game="$demo/game"
rm -rf "$demo"
mkdir -p "$demo"

captioned=0
cleanup() {
  sample_site_stop "$demo"
  [ "$captioned" = 1 ] && wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Decorated /f >/dev/null 2>&1
  wine_env_stop
}
trap cleanup EXIT

# On a virtual display without a window manager Wine draws the window's caption itself.
if [ -z "$own_display" ]; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 && captioned=1
fi

sample_site_make "$demo"
sample_site_start "$demo"
cp "$BUILD_DIR/resources/sample/tovanel-sample.exe" "$game/"
# The game client the start button runs: a stand-in that records its command line.
cp "$BUILD_DIR/launch/probe_client.exe" "$game/sample-client.exe"
sample_user_config "$game" tovanel-sample.exe

echo "== Patch server: http://127.0.0.1:$SAMPLE_PORT/patch/patchlist.txt"
sed 's/^/   /' "$demo/www/patch/patchlist.txt"
echo
echo "== Installation before: $game"
(cd "$game" && ls -l | tail -n +2 | sed 's/^/   /')
echo "   entries of data.grf:"
sample_run_tool grf list "$(sample_winpath "$game/data.grf")" | cut -f1 | sed 's/^/     /'
echo
echo "== tovanel-sample.exe: the launcher window patches the installation, then a player logs in"
shot_bmp="$demo/launcher-window.bmp"
shot="$demo/launcher-window.png"
set +e
wine "$BUILD_DIR/tests/watch-launcher.exe" "$(sample_winpath "$game/tovanel-sample.exe")" \
  "$(sample_winpath "$game")" "$(sample_winpath "$shot_bmp")" 120 --login player moonlit7 </dev/null 2>&1 | tr -d '\r'
status=${PIPESTATUS[0]}
set -e
if [ -f "$shot_bmp" ]; then
  convert "$shot_bmp" "$shot" && rm -f "$shot_bmp"
  echo "   screenshot of the window: $shot"
fi
if [ -f "$game/sample-client.exe.log" ]; then
  # The client gets the password as typed ("HashMD5"=0); it is not shown here.
  echo "   the sample client was started with: $(sed -n 's/^params=//p' "$game/sample-client.exe.log" | sed 's/-t:[^ ]*/-t:********/')"
  rm -f "$game/sample-client.exe.log"
fi
echo "   (exit code $status)"
echo
echo "== Installation after"
(cd "$game" && find . -type f ! -name 'tovanel-sample.*' ! -name 'sample-client.exe' | sort | while read -r f; do
  printf '   %-20s %6s bytes\n' "${f#./}" "$(stat -c %s "$f")"
done)
printf '   patch state in sample.inf: %u\n' "$(od -An -tu4 -N4 "$game/sample.inf" | tr -d ' ')"
echo "   entries of data.grf:"
sample_run_tool grf list "$(sample_winpath "$game/data.grf")" | cut -f1 | sed 's/^/     /'
sample_run_tool grf verify "$(sample_winpath "$game/data.grf")" | sed 's/^/   /'

echo
echo "== The headless path, tovanel-tool patch, finds nothing new"
sed "s/^WebSite=.*/WebSite=127.0.0.1:$SAMPLE_PORT/" "$here/resources/sample/sample.ini" > "$demo/sample.ini"
sample_run_tool patch "$(sample_winpath "$demo/sample.ini")" "$(sample_winpath "$game")" | sed 's/^/   /'
exit "$status"
