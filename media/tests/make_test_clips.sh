#!/usr/bin/env bash
# Clips for the media tests, made by ffmpeg into OUT:
#   loop.mp4     1.6 s of H.264 at 160 x 120: 0.8 s red, then 0.8 s blue, so a reader
#                of the screen sees the frames change and start over;
#   damaged.mp4  the first 600 bytes of it, which no player can open.
set -euo pipefail
out=$1
mkdir -p "$out"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "color=c=red:s=160x120:r=25:d=0.8" -f lavfi -i "color=c=blue:s=160x120:r=25:d=0.8" \
  -filter_complex "[0:v][1:v]concat=n=2:v=1[v]" -map "[v]" -an \
  -c:v libx264 -pix_fmt yuv420p -profile:v baseline -g 10 -movflags +faststart -fflags +bitexact -f mp4 \
  "$out/loop.mp4.part"
mv "$out/loop.mp4.part" "$out/loop.mp4"
head -c 600 "$out/loop.mp4" > "$out/damaged.mp4"
