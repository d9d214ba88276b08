#!/usr/bin/env bash
# Writes the JPEG decoder's seed corpus (fuzz/corpus-jpeg): small JPEGs of every kind that
# the decoder meets (baseline, progressive, greyscale, CMYK, restart markers, 4:4:4), one cut
# short and one with broken entropy data, each after the four bytes that choose the box
# (width, height), the orientation and the batch after which the decode is cancelled.
#   fuzz/make-jpeg-corpus.sh   (needs ImageMagick's convert)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus-jpeg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
src="-size 48x32 gradient:red-blue"
convert $src -quality 80 "$work/baseline.jpg"
convert $src -quality 80 -interlace JPEG "$work/progressive.jpg"
convert $src -colorspace Gray -quality 80 "$work/gray.jpg"
convert $src -colorspace CMYK -quality 80 "$work/cmyk.jpg"
convert $src -quality 80 -define jpeg:restart-interval=1 "$work/restart.jpg"
convert $src -quality 95 -sampling-factor 1x1 "$work/444.jpg"
head -c 300 "$work/baseline.jpg" >"$work/cut.jpg"
python3 - "$work/baseline.jpg" "$work/broken.jpg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
sos = data.find(b'\xff\xda')
for i in range(sos + 20, len(data) - 2, 7):
    data[i] ^= 0x5A
open(sys.argv[2], 'wb').write(data)
PY
# box, orientation, cancel after batch n (0: never)
prefix() { printf "\\x$(printf %02x "$1")\\x$(printf %02x "$2")\\x$(printf %02x "$3")\\x$(printf %02x "$4")"; }
for f in "$work"/*.jpg; do
  name=$(basename "$f" .jpg)
  { prefix 40 30 1 0; cat "$f"; } >"$out/$name"
done
{ prefix 10 200 6 0; cat "$work/progressive.jpg"; } >"$out/progressive-turned"
{ prefix 255 255 1 1; cat "$work/baseline.jpg"; } >"$out/cancelled"
