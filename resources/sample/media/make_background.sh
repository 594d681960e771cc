#!/usr/bin/env bash
# The sample's background clip: the skin's background with mist drifting through the
# banner below the mountains and the moon's glow slowly breathing. Six seconds that
# loop without a seam (the mist strip is mirrored and moves one full period, the glow
# follows one sine period). H.264 in MP4, which both of the system's players open.
#   make_background.sh BGSKIN.PNG OUT.MP4
set -euo pipefail
background=$1
out=$2
seconds=6
# Banner of the skin (x, y, w) and the mist band's height and place in it.
banner_x=18; banner_w=764; mist_y=148; mist_h=60
# The moon's centre in the window, and the glow's radius (it stays inside the banner).
moon_x=686; moon_y=86; glow=46

ffmpeg -hide_banner -loglevel error -y \
  -loop 1 -framerate 25 -t "$seconds" -i "$background" \
  -f lavfi -i "nullsrc=s=${banner_w}x${mist_h}:d=1,geq=lum='random(1)*255':cb=128:cr=128,format=gray,gblur=sigma=14,trim=end_frame=1" \
  -f lavfi -i "color=c=black@0:s=$((2 * glow))x$((2 * glow)):r=25:d=$seconds,format=rgba,geq=r=255:g=246:b=220:a='pow(max(0\,1-hypot(X-$glow\,Y-$glow)/$glow)\,2)*190*(0.5+0.5*sin(2*PI*T/$seconds))'" \
  -filter_complex "
    [1:v]split[a][b];[b]hflip[flipped];[a][flipped]hstack,split[p1][p2];[p1][p2]hstack,
      crop=$((3 * banner_w)):$mist_h:0:0,loop=loop=-1:size=1,fps=25,trim=duration=$seconds,setpts=N/25/TB[strip];
    [strip]crop=$banner_w:$mist_h:x='$((2 * banner_w))*t/$seconds':y=0,curves=all='0/0 0.45/0 0.75/0.85 1/1'[shape];
    color=c=0xf0b080:s=${banner_w}x${mist_h}:r=25:d=$seconds,format=rgba[tint];
    [tint][shape]alphamerge,colorchannelmixer=aa=0.5[mist];
    [0:v]format=rgba[skin];[skin][mist]overlay=$banner_x:$mist_y:format=auto[misty];
    [misty][2:v]overlay=$((moon_x - glow)):$((moon_y - glow)):format=auto,format=yuv420p[clip]" \
  -map "[clip]" -an -c:v libx264 -profile:v baseline -preset slow -crf 26 -g 50 -threads 1 \
  -movflags +faststart -fflags +bitexact -f mp4 "$out.part"
mv "$out.part" "$out"
