#!/usr/bin/env bash
# Makes a photo-sized picture (6000 x 4000) for the demo and the benchmark: soft clouds of
# colour with a film grain, as costly to decode as a camera's picture, and a disc of one
# known colour in the centre, which a screen capture can look for.
#   make-photo.sh CONVERT OUTPUT SEED DISC_COLOUR   (the format follows OUTPUT's extension)
set -euo pipefail
convert=$1 out=$2 seed=$3 disc=$4
mkdir -p "$(dirname "$out")"
# The clouds are drawn at a quarter of the size and enlarged: drawn at full size they would
# pass Debian's memory limit for ImageMagick, which then crawls through a disk cache.
"$convert" -size 1500x1000 -seed "$seed" plasma:'#6a9'-'#236' -blur 0x1 -resize '6000x4000!' \
  -attenuate 0.4 +noise Gaussian -fill "$disc" -draw 'circle 3000,2000 3000,2700' \
  -depth 8 -quality 90 "$out.tmp.${out##*.}"
mv "$out.tmp.${out##*.}" "$out"
