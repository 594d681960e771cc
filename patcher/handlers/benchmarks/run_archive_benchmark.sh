#!/usr/bin/env bash
# Figures of the archive handlers against the real tools and the floor, in the same run:
# - a 7z with one 300 MB solid block, against 7z x;
# - 10,000 small files in 100 folders as ZIP, 7z and RGZ, against unzip and against the
#   minimal extractor (archive_benchmark minimal: the same files written by one
#   CreateFileA, WriteFile and CloseHandle each under the same Wine), into an empty
#   folder and over the same files already there. Over existing files every handler
#   writes beside the old file and renames the new one over it; the floor of that is
#   the minimal extractor doing the same (minimal-beside: one more MoveFileExA each).
# Time is wall time of the whole process, memory its peak resident set, both measured
# from outside the same way for the tool and for the benchmark under Wine (whose own
# peak includes Wine's runtime; the program's allocator peak is printed beside it).
#   BUILD_DIR=... patcher/handlers/benchmarks/run_archive_benchmark.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
cmake --build "$BUILD_DIR" --target archive_benchmark >/dev/null
sevenzip=$(command -v 7zz || command -v 7z)
work="$BUILD_DIR/benchmark-archives"
rm -rf "$work"
mkdir -p "$work/src7z" "$work/srczip"

# 30 files of 10 MB, half random and half text, in one LZMA2 solid block; 10,000 small
# text files; the small files also as an RGZ and as the minimal extractor's pack.
/usr/bin/python3 - "$work" <<'PY'
import gzip, os, struct, sys, random
work = sys.argv[1]
rng = random.Random(300)
words = [b'patch', b'client', b'sprite', b'texture', b'map', b'sound', b'effect', b'item']
line = b' '.join(rng.choice(words) for _ in range(4000)) + b'\n'
for i in range(30):
    with open(os.path.join(work, 'src7z', 'part%02d.bin' % i), 'wb') as f:
        f.write(os.urandom(5 << 20))
        f.write((line * ((5 << 20) // len(line) + 1))[:5 << 20])
records, pack = [], []
for d in range(100):
    os.makedirs(os.path.join(work, 'srczip', 'data', 'd%02d' % d))
    records.append(b'd' + bytes([len(b'data/d%02d' % d) + 1]) + b'data/d%02d\0' % d)
    for n in range(100):
        size = 500 + rng.randrange(3500)
        name = 'data/d%02d/f%03d.txt' % (d, n)
        data = (line * 2)[n:n + size]
        with open(os.path.join(work, 'srczip', name), 'wb') as f:
            f.write(data)
        raw = name.encode()
        records.append(b'f' + bytes([len(raw) + 1]) + raw + b'\0' + struct.pack('<I', len(data)) + data)
        windows = raw.replace(b'/', b'\\')
        pack.append(struct.pack('<H', len(windows)) + windows + struct.pack('<I', len(data)) + data)
records = [b'd\x05data\0'] + records + [b'e\x04end\0']
open(os.path.join(work, 'small.rgz'), 'wb').write(gzip.compress(b''.join(records), 6, mtime=0))
open(os.path.join(work, 'small.pack'), 'wb').write(b''.join(pack))
PY
(cd "$work/src7z" && "$sevenzip" a -bd -bso0 -t7z -m0=lzma2 -mx=1 -ms=4g -mmt=on "$work/solid.7z" . )
(cd "$work/srczip" && zip -q -r "$work/small.zip" data && "$sevenzip" a -bd -bso0 -t7z -mx=1 "$work/small.7z" data)
rm -rf "$work/src7z"
blocks=$("$sevenzip" l -slt "$work/solid.7z" | grep -c '^Block = 0' || true)
echo "archives: solid.7z $(du -m "$work/solid.7z" | cut -f1) MB ($blocks of 30 entries in block 0); 10,000 files in small.zip, small.7z, small.rgz ($(du -m "$work/small.zip" | cut -f1) MB as ZIP)"

set +e
source "$here/scripts/wine_env.sh"
set -e
trap wine_env_stop EXIT
exe="$BUILD_DIR/patcher/handlers/archive_benchmark.exe"
wine "$exe" idle >/dev/null 2>&1 </dev/null   # the prefix and Wine's services are up from here

# measure LOG FOLDER FILLED COMMAND...: runs the command three times (output into LOG) and
# prints "seconds maxrss_kb" of the fastest run. Before each run FOLDER is made empty,
# or, with FILLED a folder, a copy of FILLED's files.
measure() {
  /usr/bin/python3 - "$@" <<'PY'
import os, sys, time, shutil, subprocess
log, folder, filled, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
best = None
for _ in range(3):
    shutil.rmtree(folder, ignore_errors=True)
    if filled != '-':
        shutil.copytree(filled, folder)
    else:
        os.makedirs(folder)
    os.sync()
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

# ratios WHAT FLOOR_NAME FLOOR_FIGURES [NAME FIGURES]...: each figure's time beside the floor's.
ratios() {
  local what=$1 floor_name=$2
  read -r floor_s _ <<<"$3"
  shift 3
  printf '%s\n  %-22s %6.2f s\n' "$what" "$floor_name" "$floor_s"
  while [ $# -gt 1 ]; do
    read -r s _ <<<"$2"
    awk -v n="$1" -v s="$s" -v f="$floor_s" 'BEGIN { printf "  %-22s %6.2f s  %5.2f x the floor\n", n, s, s / f }'
    shift 2
  done
}

win() { winepath -w "$1" 2>/dev/null; }
idle=$(measure "$work/idle.log" "$work/out-idle" - wine "$exe" idle)

tool=$(measure "$work/tool.log" "$work/out-tool" - "$sevenzip" x -bd -bso0 -y "-o$work/out-tool" "$work/solid.7z")
ours=$(measure "$work/ours.log" "$work/out-ours" - wine "$exe" 7z "$(win "$work/solid.7z")" "$(win "$work/out-ours")")
tr -d '\r' < "$work/ours.log"
diff -r "$work/out-tool" "$work/out-ours" >/dev/null && echo "7z: same files as the tool's"
report "7z, one 300 MB solid block, against 7z x:" "$tool" "$ours" "$idle"
rm -rf "$work/out-tool" "$work/out-ours"

# 10,000 small files into an empty folder.
unzip_s=$(measure "$work/tool.log" "$work/out-tool" - unzip -q -o "$work/small.zip" -d "$work/out-tool")
floor=$(measure "$work/floor.log" "$work/out-floor" - wine "$exe" minimal "$(win "$work/small.pack")" "$(win "$work/out-floor")")
declare -A fresh
for kind in zip 7z rgz; do
  fresh[$kind]=$(measure "$work/$kind.log" "$work/out-$kind" - wine "$exe" "$kind" "$(win "$work/small.$kind")" "$(win "$work/out-$kind")")
  tr -d '\r' < "$work/$kind.log"
  diff -r "$work/srczip" "$work/out-$kind" >/dev/null && echo "$kind: same files as the source"
done
diff -r "$work/srczip" "$work/out-floor" >/dev/null && echo "minimal extractor: same files as the source"
report "zip, 10,000 small files, against unzip:" "$unzip_s" "${fresh[zip]}" "$idle"
ratios "10,000 small files into an empty folder (wall time of the process):" "minimal extractor" "$floor" \
  "unzip (native)" "$unzip_s" "zip handler" "${fresh[zip]}" "7z handler" "${fresh[7z]}" "rgz handler" "${fresh[rgz]}"

# The same files over the ones already there.
unzip_s=$(measure "$work/tool.log" "$work/out-tool" "$work/srczip" unzip -q -o "$work/small.zip" -d "$work/out-tool")
floor=$(measure "$work/floor.log" "$work/out-floor" "$work/srczip" wine "$exe" minimal "$(win "$work/small.pack")" "$(win "$work/out-floor")")
beside=$(measure "$work/floor.log" "$work/out-floor" "$work/srczip" wine "$exe" minimal-beside "$(win "$work/small.pack")" "$(win "$work/out-floor")")
declare -A again
for kind in zip 7z rgz; do
  again[$kind]=$(measure "$work/$kind.log" "$work/out-$kind" "$work/srczip" wine "$exe" "$kind" "$(win "$work/small.$kind")" "$(win "$work/out-$kind")")
  diff -r "$work/srczip" "$work/out-$kind" >/dev/null || echo "$kind: DIFFERENT files after replacing"
done
ratios "the same 10,000 files replacing the ones there, against overwriting them in place:" \
  "minimal (CREATE_ALWAYS)" "$floor" "unzip -o (native)" "$unzip_s" "minimal-beside" "$beside" \
  "zip handler" "${again[zip]}" "7z handler" "${again[7z]}" "rgz handler" "${again[rgz]}"
ratios "the same, against the least a replacement costs that keeps the old file until the new one is whole:" \
  "minimal-beside" "$beside" "zip handler" "${again[zip]}" "7z handler" "${again[7z]}" \
  "rgz handler" "${again[rgz]}"
rm -rf "$work"
