#!/usr/bin/env bash
# Figures of the patch engine, with nginx on 127.0.0.1 (tests/scripts/download_servers.sh:
# the origin, and its /slow/ location at 256 KB/s):
#  - the headless run (tovanel-tool patch) of a section that brings a 200 MiB file and
#    a 480 MB GRF patch, beside its floor in the same run: the same steps in the same
#    order by the plainest means, each file fetched by a plain WinINet loop with 1 MiB
#    reads and kept, then the file copied (read, written, flushed) and the patch merged
#    into a new archive (flushed and committed); curl fetching the files for comparison;
#  - a patch file's download at 8 KiB, 64 KiB, 256 KiB and 1 MiB pieces and at the
#    launcher's own, with the longest wait between progress events and how long a
#    cancel takes, on the fast link and on the slow one;
#  - the parse and selection of a 100,000-line patch list.
# Timed runs are the best of ROUNDS (3). The 480 MB patch is made once (grf pack of
# random files) into BUILD_DIR/benchmark-patch and kept there.
#   BUILD_DIR=... patcher/benchmarks/run_patch_benchmark.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
rounds=${ROUNDS:-3}
cmake --build "$BUILD_DIR" --target patch_benchmark grf_benchmark tovanel-tool >/dev/null
set +e
source "$here/scripts/wine_env.sh"
set -e
state="$BUILD_DIR/benchmark-servers/downloads"
work="$BUILD_DIR/benchmark-patch"
game="$work/game"
trap 'bash "$here/tests/scripts/download_servers.sh" stop "$state"; rm -rf "$game" "$state/www/bench"; wine_env_stop' EXIT
bash "$here/tests/scripts/download_servers.sh" start "$state" >/dev/null
port=$(cat "$state/origin_port")
win() { echo "Z:${1//\//\\}"; }
now() { date +%s.%N; }
tool="$BUILD_DIR/app/tovanel-tool.exe"
exe="$BUILD_DIR/patcher/benchmarks/patch_benchmark.exe"

mkdir -p "$work" "$state/www/bench"
if [ ! -s "$work/patch.gpf" ]; then
  rm -rf "$work/src"
  # Half of it nearly incompressible, as sounds are, half compressible, as textures.
  python3 - "$work/src" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(480)
for kind in ("sound", "texture"):
    os.makedirs(os.path.join(root, "data", kind), exist_ok=True)
for i in range(350):
    with open(os.path.join(root, "data", "sound", f"s{i}.wav"), "wb") as f:
        f.write(rng.randbytes(1000000))
for i in range(240):
    with open(os.path.join(root, "data", "texture", f"t{i}.bmp"), "wb") as f:
        f.write(rng.randbytes(500000).hex().encode())
PY
  wine "$tool" grf pack "$(win "$work/src")" "$(win "$work/patch.gpf")" </dev/null >/dev/null 2>&1
  rm -rf "$work/src"
fi
head -c $((200 << 20)) /dev/urandom > "$state/www/bench/big.bin"
ln -f "$work/patch.gpf" "$state/www/bench/patch.gpf" 2>/dev/null || cp "$work/patch.gpf" "$state/www/bench/patch.gpf"
printf '1 big.bin\n2 patch.gpf\n' > "$state/www/bench/list.txt"
base="http://127.0.0.1:$port/bench"
big_size=$(stat -c %s "$state/www/bench/big.bin")
patch_size=$(stat -c %s "$state/www/bench/patch.gpf")

best_of() {  # best_of COMMAND...: the shortest of $rounds runs, in seconds (curl)
  local best="" t start
  for _ in $(seq "$rounds"); do
    start=$(now)
    "$@" </dev/null >/dev/null 2>&1
    t=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

echo "== uptime: $(uptime)"
curl_big=$(best_of curl -s -o "$work/curl.out" "$base/big.bin")
curl_patch=$(best_of curl -s -o "$work/curl.out" "$base/patch.gpf")
rm -f "$work/curl.out"

echo "== one patch file's download (${big_size} bytes) by piece size"
wine "$exe" download "$base/big.bin" "http://127.0.0.1:$port/slow/bench/big.bin" "$curl_big" </dev/null 2>&1 | tr -d '\r'

echo "== the headless run: big.bin ($big_size bytes) and patch.gpf ($patch_size bytes, GRF)"
wine "$exe" plain "$base/big.bin" "$base/patch.gpf" </dev/null 2>&1 | tr -d '\r' | sed 's/^/  /'
grf_bench="$BUILD_DIR/patcher/grf/grf_benchmark.exe"
seconds_of() { "$@" </dev/null 2>&1 | tr -d '\r' | awk '/^seconds / {print $2}'; }
# The floor does what the run does, in the same order and with the same files kept
# until the end: each file fetched by the plain loop, then handed on (the copy read,
# written and flushed; the merge into a new archive, flushed and committed). Each
# step's own time, without the start of its process.
floor_once() {
  rm -rf "$game"
  mkdir -p "$game"
  local a b c d
  a=$(seconds_of wine "$exe" plain-kept "$base/big.bin" "$(win "$game/dl-big.bin")")
  b=$(seconds_of wine "$grf_bench" copy "$(win "$game/dl-big.bin")" "$(win "$game/big.bin")")
  c=$(seconds_of wine "$exe" plain-kept "$base/patch.gpf" "$(win "$game/dl-patch.gpf")")
  d=$(seconds_of wine "$grf_bench" merge "$(win "$game/data.grf")" "$(win "$game/dl-patch.gpf")")
  echo "$a $b $c $d"
}
cat > "$work/bench.ini" <<INI
[Loriat.Patchers.MAIN]
InfFile=main.inf
PakFile=data.grf
WebList=list.txt
WebPath=/bench/
WebSite=127.0.0.1:$port
WebProt=http
WebListVer=1
INI
# The run's own time: from its first line to its last, without the start and end of
# the process, as the floor's steps are taken; and the time of its handlers within.
headless_once() {
  rm -rf "$game"
  mkdir -p "$game"
  printf '\0\0\0\0' > "$game/main.inf"
  python3 - "$tool" "$(win "$work/bench.ini")" "$(win "$game")" <<'PY'
import subprocess, sys, time
child = subprocess.Popen(["wine", sys.argv[1], "patch", sys.argv[2], sys.argv[3]], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
marks = {}
for raw in child.stdout:
    line = raw.decode(errors="replace").strip()
    now = time.monotonic()
    for key, text in (("start", "Starting patch process"), ("copy", "Creating big.bin"), ("next", "Getting patch.gpf"),
                      ("merge", "Opening patch.gpf"), ("done", "Patch process complete."),
                      ("end", "1 of 1 patcher sections completed.")):
        if text in line and key not in marks:
            marks[key] = now
if child.wait() != 0 or len(marks) != 6:
    sys.exit("headless run failed")
print("%.3f %.3f" % (marks["end"] - marks["start"], (marks["next"] - marks["copy"]) + (marks["done"] - marks["merge"])))
PY
}
best_floor="" best_steps=""
for _ in $(seq "$rounds"); do
  steps=$(floor_once)
  total=$(echo "$steps" | awk '{print $1 + $2 + $3 + $4}')
  if [ -z "$best_floor" ] || awk "BEGIN{exit !($total < $best_floor)}"; then best_floor=$total best_steps=$steps; fi
done
best_run="" best_handlers=""
for _ in $(seq "$rounds"); do
  read -r run handlers < <(headless_once)
  if [ -z "$best_run" ] || awk "BEGIN{exit !($run < $best_run)}"; then best_run=$run best_handlers=$handlers; fi
done
if ! cmp -s "$game/big.bin" "$state/www/bench/big.bin"; then echo "headless run: big.bin differs" >&2; exit 1; fi
rm -rf "$game"
echo "$best_steps" | awk -v h="$best_run" -v hh="$best_handlers" -v cb="$curl_big" -v cp="$curl_patch" '{
  floor = $1 + $2 + $3 + $4
  printf "  | What | Time |\n  |---|---|\n"
  printf "  | curl: big.bin + patch.gpf | %.3f s |\n", cb + cp
  printf "  | plain WinINet loop, 1 MiB reads, files kept: big.bin + patch.gpf | %.3f s |\n", $1 + $3
  printf "  | copy of big.bin, read, written and flushed | %.3f s |\n", $2
  printf "  | merge of patch.gpf into a new archive, flushed and committed | %.3f s |\n", $4
  printf "  | floor: the four in the run'"'"'s order | %.3f s |\n", floor
  printf "  | headless run (tovanel-tool patch), first line to last | %.3f s |\n", h
  printf "  | its handlers within (copy, then opening to complete) | %.3f s |\n", hh
  printf "  headless run / floor: %.2f (goal: at most 1.30)\n", h / floor
  printf "  headless run / (plain loop + its own handlers): %.2f\n", h / ($1 + $3 + hh)
}'

echo "== patch list"
wine "$exe" list </dev/null 2>&1 | tr -d '\r'
