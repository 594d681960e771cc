#!/usr/bin/env bash
# Figures of the patch engine: a 200 MB download from nginx on 127.0.0.1 through the
# launcher's transfer, against curl fetching the same file in the same run, and the
# parse and selection of a 100,000-line patch list.
#   BUILD_DIR=... patcher/benchmarks/run_patch_benchmark.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
cmake --build "$BUILD_DIR" --target patch_benchmark >/dev/null
set +e
source "$here/scripts/wine_env.sh"
set -e
state="$BUILD_DIR/benchmark-servers/nginx"
trap '"$here/tests/scripts/nginx_fixture.sh" stop "$state"; wine_env_stop' EXIT
"$here/tests/scripts/nginx_fixture.sh" start "$state" >/dev/null
mkdir -p "$state/www/bench"
head -c 200000000 /dev/urandom > "$state/www/bench/big.bin"
url="http://127.0.0.1:$(cat "$state/http_port")/bench/big.bin"
best=""
for _ in 1 2 3; do
  t=$(curl -s -o "$state/curl.out" -w '%{time_total}' "$url")
  if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
done
echo "curl: 200.0 MB into a file in $best s (best of 3)"
exe="$BUILD_DIR/patcher/benchmarks/patch_benchmark.exe"
wine "$exe" download "$url" "$best" </dev/null 2>&1 | tr -d '\r'
wine "$exe" list </dev/null 2>&1 | tr -d '\r'
rm -f "$state/www/bench/big.bin" "$state/curl.out"
