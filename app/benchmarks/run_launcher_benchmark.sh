#!/usr/bin/env bash
# Figures of the launcher window on the sample patch set served by nginx on 127.0.0.1:
# from process start to the first shown window, to the first painted skinned window
# (the sample's start button drawn from its strip), to the background clip on the
# screen and to "Patch process complete.", and the peak working set: of the sample
# launcher, of the same launcher without its clip (a player's file that empties
# "MediaBackground"), and of "tovanel-tool patch" on the same set (its first line of
# output stands for the window), all in the same run. Every round patches a fresh
# installation; the medians of the rounds are printed.
#   BUILD_DIR=... app/benchmarks/run_launcher_benchmark.sh [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
rounds=${1:-5}
"$here/scripts/build.sh" >/dev/null
cmake --build "$BUILD_DIR" --target launcher_benchmark >/dev/null
set +e
source "$here/scripts/wine_env.sh"
source "$here/scripts/sample_site.sh"
set -e
wine_env_quiet_audio
dir="$BUILD_DIR/benchmark-launcher"
rm -rf "$dir"
mkdir -p "$dir"
trap 'sample_site_stop "$dir"; wine_env_stop' EXIT
sample_site_make "$dir"
sample_site_start "$dir"
sed "s/^WebSite=.*/WebSite=127.0.0.1:$SAMPLE_PORT/" "$here/resources/sample/sample.ini" > "$dir/sample.ini"
bench="$BUILD_DIR/app/benchmarks/launcher_benchmark.exe"
results="$dir/results.txt"
: > "$results"
for round in $(seq "$rounds"); do
  for variant in launcher noclip; do
    game="$dir/$variant-$round"
    sample_site_install "$dir" "$game"
    cp "$BUILD_DIR/resources/sample/tovanel-sample.exe" "$game/"
    sample_user_config "$game" tovanel-sample.exe
    [ "$variant" = noclip ] && printf '[Loriat]\r\nMediaBackground=\r\n' >> "$game/tovanel-sample.ini"
    wine "$bench" launcher "$(sample_winpath "$game/tovanel-sample.exe")" "$(sample_winpath "$game")" "$variant" \
      </dev/null 2>&1 | tr -d '\r' >> "$results"
  done
  game="$dir/tool-$round"
  sample_site_install "$dir" "$game"
  wine "$bench" tool "$(sample_winpath "$BUILD_DIR/app/tovanel-tool.exe")" "$(sample_winpath "$dir/sample.ini")" \
    "$(sample_winpath "$game")" </dev/null 2>&1 | tr -d '\r' >> "$results"
done
median() { grep "^$1 " "$results" | awk -v f="$2" '{print $f}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
lw=$(median launcher 2); ls=$(median launcher 3); lv=$(median launcher 4); lc=$(median launcher 5); lp=$(median launcher 6)
nw=$(median noclip 2); ns=$(median noclip 3); nc=$(median noclip 5); np=$(median noclip 6)
tw=$(median tool 2); tc=$(median tool 3); tp=$(median tool 4)
echo "Sample patch set (5 entries: files, a deletion, a ZIP, a GRF patch), median of $rounds rounds:"
printf '  %-44s %10s %12s %12s\n' "" "launcher" "no clip" "tovanel-tool"
printf '  %-44s %7s ms %9s ms %9s ms\n' "start to first shown window (tool: output)" "$lw" "$nw" "$tw"
printf '  %-44s %7s ms %9s ms %12s\n' "start to first painted skinned window" "$ls" "$ns" "-"
printf '  %-44s %7s ms %12s %12s\n' "start to the clip's video on the screen" "$lv" "-" "-"
printf '  %-44s %7s ms %9s ms %9s ms\n' "start to \"Patch process complete.\"" "$lc" "$nc" "$tc"
awk -v a="$lp" -v b="$np" -v c="$tp" 'BEGIN { printf "  %-44s %6.1f MiB %8.1f MiB %8.1f MiB\n", "peak working set", a / 1048576, b / 1048576, c / 1048576 }'
awk -v a="$ls" -v b="$ns" 'BEGIN { r = a / b; printf "  first painted window with the clip / without: %.2f x (goal: within 1.2 x: %s)\n", r, r <= 1.2 ? "met" : "missed" }'
awk -v a="$lc" -v b="$tc" -v c="$lp" -v d="$tp" 'BEGIN { printf "  launcher / tool: %.2f x the time to complete, %.2f x the peak working set\n", a / b, c / d }'
if grep -qv '^\(launcher\|noclip\|tool\) ' "$results"; then
  echo "Problems:"
  grep -v '^\(launcher\|noclip\|tool\) ' "$results" | sed 's/^/  /'
fi
