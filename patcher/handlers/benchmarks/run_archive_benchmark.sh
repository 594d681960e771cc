#!/usr/bin/env bash
# Figures of the archive handlers against the real tools in the same run: a 7z with one
# 300 MB solid block (7z x) and a ZIP of 10,000 small files (unzip). Time is wall time
# of the whole process, memory its peak resident set, both measured from outside the
# same way for the tool and for the benchmark under Wine (whose own peak includes
# Wine's runtime; the program's allocator peak is printed beside it).
#   BUILD_DIR=... patcher/handlers/benchmarks/run_archive_benchmark.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
cmake --build "$BUILD_DIR" --target archive_benchmark >/dev/null
sevenzip=$(command -v 7zz || command -v 7z)
work="$BUILD_DIR/benchmark-archives"
rm -rf "$work"
mkdir -p "$work/src7z" "$work/srczip"

# 30 files of 10 MB, half random and half text, in one LZMA2 solid block.
/usr/bin/python3 - "$work" <<'PY'
import os, sys, random
work = sys.argv[1]
rng = random.Random(300)
words = [b'patch', b'client', b'sprite', b'texture', b'map', b'sound', b'effect', b'item']
line = b' '.join(rng.choice(words) for _ in range(4000)) + b'\n'
for i in range(30):
    with open(os.path.join(work, 'src7z', 'part%02d.bin' % i), 'wb') as f:
        f.write(os.urandom(5 << 20))
        f.write((line * ((5 << 20) // len(line) + 1))[:5 << 20])
for d in range(100):
    os.makedirs(os.path.join(work, 'srczip', 'data', 'd%02d' % d))
    for n in range(100):
        size = 500 + rng.randrange(3500)
        with open(os.path.join(work, 'srczip', 'data', 'd%02d' % d, 'f%03d.txt' % n), 'wb') as f:
            f.write((line * 2)[n:n + size])
PY
(cd "$work/src7z" && "$sevenzip" a -bd -bso0 -t7z -m0=lzma2 -mx=1 -ms=4g -mmt=on "$work/solid.7z" . )
(cd "$work/srczip" && zip -q -r "$work/small.zip" data)
rm -rf "$work/src7z" "$work/srczip"
blocks=$("$sevenzip" l -slt "$work/solid.7z" | grep -c '^Block = 0' || true)
echo "archives: solid.7z $(du -m "$work/solid.7z" | cut -f1) MB ($blocks of 30 entries in block 0), small.zip $(du -m "$work/small.zip" | cut -f1) MB with 10,000 files"

set +e
source "$here/scripts/wine_env.sh"
set -e
trap wine_env_stop EXIT
exe="$BUILD_DIR/patcher/handlers/archive_benchmark.exe"
wine "$exe" idle >/dev/null 2>&1 </dev/null   # the prefix and Wine's services are up from here

# measure LOG FOLDER COMMAND...: runs the command twice (output into LOG) and prints
# "seconds maxrss_kb" of the faster run; FOLDER is made empty before each run and keeps
# the last run's files.
measure() {
  /usr/bin/python3 - "$@" <<'PY'
import os, sys, time, shutil, subprocess
log, folder, args = sys.argv[1], sys.argv[2], sys.argv[3:]
best = None
for _ in range(2):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(log, 'wb') as out:
        start = time.monotonic()
        child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        took = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit('failed: ' + ' '.join(args) + '\n' + open(log, errors='replace').read())
    if best is None or took < best[0]:
        best = (took, usage.ru_maxrss)
print('%.3f %d' % best)
PY
}

report() {  # what, tool figures, our figures, Wine's idle figures
  read -r tool_s tool_kb <<<"$2"
  read -r our_s our_kb <<<"$3"
  read -r _ idle_kb <<<"$4"
  awk -v k="$1" -v ts="$tool_s" -v tk="$tool_kb" -v os="$our_s" -v ok="$our_kb" -v ik="$idle_kb" 'BEGIN {
    printf "%s\n  tool %.2f s, %.1f MB; launcher %.2f s, %.1f MB (%.1f MB above idle Wine)\n", k, ts, tk / 1024, os, ok / 1024, (ok - ik) / 1024
    printf "  time ratio %.2f, memory ratio %.2f (%.2f without Wine'"'"'s own footprint)\n", os / ts, ok / tk, (ok - ik) / tk }'
}

win() { winepath -w "$1" 2>/dev/null; }
idle=$(measure "$work/idle.log" "$work/out-idle" wine "$exe" idle)

tool=$(measure "$work/tool.log" "$work/out-tool" "$sevenzip" x -bd -bso0 -y "-o$work/out-tool" "$work/solid.7z")
ours=$(measure "$work/ours.log" "$work/out-ours" wine "$exe" 7z "$(win "$work/solid.7z")" "$(win "$work/out-ours")")
tr -d '\r' < "$work/ours.log"
diff -r "$work/out-tool" "$work/out-ours" >/dev/null && echo "7z: same files as the tool's"
report "7z, one 300 MB solid block, against 7z x:" "$tool" "$ours" "$idle"
rm -rf "$work/out-tool" "$work/out-ours"

tool=$(measure "$work/tool.log" "$work/out-tool" unzip -q -o "$work/small.zip" -d "$work/out-tool")
ours=$(measure "$work/ours.log" "$work/out-ours" wine "$exe" zip "$(win "$work/small.zip")" "$(win "$work/out-ours")")
tr -d '\r' < "$work/ours.log"
diff -r "$work/out-tool" "$work/out-ours" >/dev/null && echo "zip: same files as the tool's"
report "zip, 10,000 small files, against unzip:" "$tool" "$ours" "$idle"
rm -rf "$work"
