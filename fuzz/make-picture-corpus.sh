#!/usr/bin/env bash
# Writes the seed corpora of the camera RAW walk (fuzz/corpus-raw), the WebP glue
# (fuzz/corpus-webp: two bytes of box first) and the stb_image glue (fuzz/corpus-stb: the
# format's number, then two bytes of box): small files of each kind, and cut ones.
#   fuzz/make-picture-corpus.sh   (needs ImageMagick's convert, cwebp and gif2webp)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
raw="python3 $here/../tests/picture/make-raw.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/corpus-raw" "$here/corpus-webp" "$here/corpus-stb"
convert -size 24x16 gradient:red-blue -quality 80 "$work/p.jpg"
for kind in nef cr2 dng rw2 orf raf cr3 tiff loop beyond; do
  $raw raw "$kind" "$work/p.jpg" 6 "$here/corpus-raw/$kind"
done
convert -size 24x16 gradient:red-blue "$work/p.png"
convert -size 12x8 xc:none -size 12x8 xc:blue +append "$work/alpha.png"
cwebp -quiet -q 80 "$work/p.png" -o "$work/lossy.webp"
cwebp -quiet -lossless "$work/p.png" -o "$work/lossless.webp"
cwebp -quiet -q 80 -exact "$work/alpha.png" -o "$work/alpha.webp"
convert -delay 10 -size 8x6 xc:red xc:lime -loop 0 "$work/two.gif"
gif2webp -quiet "$work/two.gif" -o "$work/anim.webp"
for f in lossy lossless alpha anim; do
  { printf '\x10\x0c'; cat "$work/$f.webp"; } >"$here/corpus-webp/$f"
done
{ printf '\x10\x0c'; head -c 60 "$work/lossy.webp"; } >"$here/corpus-webp/cut"
convert "$work/p.png" -type TrueColor -depth 8 "$work/p.psd"
convert "$work/p.png" -type TrueColor -depth 8 PSB:"$work/p.psb"
convert "$work/p.png" -type TrueColor -compress RLE "$work/p.tga"
convert "$work/p.png" "$work/p.hdr"
convert "$work/p.png" "$work/p.ppm"
$raw psd-thumb "$work/p.jpg" 48 32 "$work/thumb.psd"
seed() { { printf "\\x0$1\\x10\\x0c"; cat "$2"; } >"$here/corpus-stb/$3"; }
seed 0 "$work/p.psd" psd
seed 0 "$work/p.psb" psb
seed 0 "$work/thumb.psd" psd-thumb
seed 1 "$work/p.tga" tga
seed 2 "$work/p.hdr" hdr
seed 3 "$work/p.ppm" ppm
head -c 200 "$work/p.hdr" >"$work/cut.hdr"
seed 2 "$work/cut.hdr" hdr-cut
