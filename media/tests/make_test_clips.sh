#!/usr/bin/env bash
# Clips for the media tests, made by ffmpeg into OUT:
#   loop.mp4     1.6 s of H.264 at 160 x 120: 0.8 s red, then 0.8 s blue, so a reader
#                of the screen sees the frames change and start over;
#   damaged.mp4  it with its first 64 bytes (the file type box and the start of the movie
#                header) overwritten, which no player can open. Not a cut-off copy: Wine
#                8's GStreamer MP4 reader, behind the system's source resolver, hangs
#                about once in a hundred opens of a clip cut inside its movie header, and
#                the test would then hang with it.
set -euo pipefail
out=$1
mkdir -p "$out"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "color=c=red:s=160x120:r=25:d=0.8" -f lavfi -i "color=c=blue:s=160x120:r=25:d=0.8" \
  -filter_complex "[0:v][1:v]concat=n=2:v=1[v]" -map "[v]" -an \
  -c:v libx264 -pix_fmt yuv420p -profile:v baseline -g 10 -movflags +faststart -fflags +bitexact -f mp4 \
  "$out/loop.mp4.part"
mv "$out/loop.mp4.part" "$out/loop.mp4"
{ head -c 64 /dev/zero | tr '\0' '\377'; tail -c +65 "$out/loop.mp4"; } > "$out/damaged.mp4"
