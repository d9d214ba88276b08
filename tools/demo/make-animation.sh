#!/bin/sh
# An animated GIF for the demo: a ball that crosses a night sky and changes colour on the way,
# 16 frames of 60 ms, played for ever.
#   make-animation.sh CONVERT OUT
set -eu
convert=$1
out=$2
set --
for i in $(seq 0 15); do
  x=$((40 + i * 16))
  hue=$((i * 360 / 16))
  set -- "$@" "(" -size 320x200 "xc:#102040" -fill "hsl($hue,90%,55%)" \
    -draw "circle $x,100 $((x + 28)),100" ")"
done
"$convert" -delay 6 -loop 0 "$@" "$out"
