#!/usr/bin/env bash
# Figures of the PNG decoder against a reference decoder reading the same files in the
# same run: ImageMagick's `stream` (libpng) writing raw RGBA to /dev/null. Python's
# zlib inflating the same image data (no unfiltering, no pixels) is shown as a floor.
#  - a 1920 x 1080 truecolour + alpha image (8 bits, a smooth painted scene with an
#    alpha outline, as a skin background would be);
#  - a 4096 x 4096 palette image (256 colours).
# Times are the fastest of several runs. The reference runs as a whole process, so
# its start-up (measured on a 1 x 1 image) is taken off; the decoder's own figure is
# measured inside its process, and its whole-process time under Wine is shown too.
#   BUILD_DIR=... ui/benchmarks/run_png_benchmark.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
cmake --build "$BUILD_DIR" --target png_benchmark >/dev/null
work="$BUILD_DIR/benchmark-png"
mkdir -p "$work"
if [ ! -f "$work/scene_rgba.png" ]; then
  convert -size 1920x1080 -seed 4 plasma:fractal -blur 0x4 -modulate 100,140 \
    \( -size 1920x1080 xc:black -fill white -draw 'roundrectangle 40,60 1880,1040 60,60' \
       -draw 'circle 960,120 960,10' \) -alpha off -compose CopyOpacity -composite \
    -define png:color-type=6 -define png:bit-depth=8 -strip "PNG32:$work/scene_rgba.png"
fi
if [ ! -f "$work/map_palette.png" ]; then
  convert -size 4096x4096 -seed 9 plasma:fractal -blur 0x6 +dither -colors 256 \
    -define png:color-type=3 -define png:bit-depth=8 -strip "PNG8:$work/map_palette.png"
fi
convert -size 1x1 xc:red -strip "PNG32:$work/tiny.png"

set +e
source "$here/scripts/wine_env.sh"
set -e
trap wine_env_stop EXIT
exe="$BUILD_DIR/ui/png_benchmark.exe"
win() { winepath -w "$1" 2>/dev/null; }
wine "$exe" idle >/dev/null 2>&1 </dev/null

# measure COMMAND...: "seconds maxrss_kb" of the fastest of five runs.
measure() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
best = None
for _ in range(5):
    start = time.monotonic()
    child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    took = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit('failed: ' + ' '.join(sys.argv[1:]))
    if best is None or took < best[0]:
        best = (took, usage.ru_maxrss)
print('%.4f %d' % best)
PY
}

reference() { measure stream -map rgba -storage-type char "$1" /dev/null; }
tiny_ref=$(reference "$work/tiny.png")
tiny_ours=$(measure wine "$exe" "$(win "$work/tiny.png")" 1)

for image in scene_rgba.png map_palette.png; do
  file="$work/$image"
  echo "== $image: $(identify -format '%wx%h' "$file"), $(du -k "$file" | cut -f1) KB, $(python3 -c "
import struct,sys; d=open(sys.argv[1],'rb').read(26); print('colour type %d, %d bits' % (d[25], d[24]))" "$file")"
  ours=$(wine "$exe" "$(win "$file")" 5 2>/dev/null </dev/null | tr -d '\r')
  grep -v '^seconds' <<<"$ours"
  inside=$(sed -n 's/^seconds //p' <<<"$ours")
  whole=$(measure wine "$exe" "$(win "$file")" 1)
  ref=$(reference "$file")
  floor=$(python3 - "$file" <<'PY'
import struct, sys, time, zlib
data = open(sys.argv[1], 'rb').read()
at, parts = 8, []
while at < len(data):
    n, kind = struct.unpack('>I4s', data[at:at + 8])
    if kind == b'IDAT':
        parts.append(data[at + 8:at + 8 + n])
    at += 12 + n
stream = b''.join(parts)
best = None
for _ in range(5):
    start = time.perf_counter()
    zlib.decompress(stream)
    took = time.perf_counter() - start
    best = took if best is None else min(best, took)
print('%.4f' % best)
PY
)
  python3 - "$inside" $whole $tiny_ours $ref $tiny_ref "$floor" <<'PY'
import sys
inside, whole, _, tiny, _, ref, ref_kb, ref_tiny, ref_tiny_kb, floor = map(float, sys.argv[1:])
ref_net = ref - ref_tiny
print(f"  reference (ImageMagick stream, libpng): {ref:.3f} s, {ref_net:.3f} s without its start-up, "
      f"peak resident {ref_kb / 1024:.1f} MB ({(ref_kb - ref_tiny_kb) / 1024:.1f} MB above a 1x1 image)")
print(f"  floor (Python's zlib, inflate only): {floor:.3f} s")
print(f"  decoder: {inside:.3f} s inside the process; whole process under Wine {whole:.3f} s, "
      f"{whole - tiny:.3f} s above a 1x1 image")
print(f"  time ratio to the reference: {inside / ref_net:.2f} (inside), {(whole - tiny) / ref_net:.2f} "
      f"(whole processes); to the inflate floor {inside / floor:.2f}")
PY
done
