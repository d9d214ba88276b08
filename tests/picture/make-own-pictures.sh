#!/usr/bin/env bash
# Writes the pictures that our own decoders take (where WIC declines), into the folder given:
# each format as a solid picture of known colour and size, larger than a window so that it is
# drawn scaled; a few small ones with known content; cut and corrupt copies.
#   make-own-pictures.sh FOLDER    (needs ImageMagick's convert, cwebp and gif2webp)
set -euo pipefail
out=${1:?folder}
here=$(cd "$(dirname "$0")" && pwd)
raw() { python3 "$here/make-raw.py" "$@"; }
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Solid pictures for the screen: name, size and colour, as the tests expect them.
convert -size 1600x800 xc:'#C03030' "$work/wide-red.png"
convert -size 800x1600 xc:'#30A040' "$work/tall-green.png"
convert -size 1600x800 xc:'#3050C0' "$work/wide-blue.png"
cwebp -quiet -q 90 "$work/wide-red.png" -o own-lossy.webp
cwebp -quiet -lossless "$work/tall-green.png" -o own-lossless.webp
# RGB, as Photoshop stores a photo (ImageMagick would store a solid picture with a palette),
# 16 bits a channel uncompressed, as Photoshop stores those.
convert "$work/wide-blue.png" -type TrueColor -depth 8 own-8bit.psd
convert "$work/tall-green.png" -type TrueColor -depth 16 -compress None own-16bit.psd
convert "$work/wide-red.png" -type TrueColor -depth 8 PSB:own.psb
# 16 bits a channel run-length encoded, which stb_image would read as noise.
convert -size 64x32 xc:'#30A040' -type TrueColor -depth 16 -compress RLE own-16bit-rle.psd
convert "$work/wide-blue.png" -type TrueColor -compress RLE own-rle.tga
convert "$work/tall-green.png" -compress None own-palette.tga
convert "$work/wide-red.png" own.hdr
convert "$work/wide-blue.png" own.ppm
convert "$work/tall-green.png" -colorspace Gray own.pgm
# A RAW stored on its side (orientation 6): its 2400 x 1600 preview is shown 1600 x 2400.
convert -size 2400x1600 xc:'#3050C0' -quality 90 "$work/preview.jpg"
raw raw nef "$work/preview.jpg" 6 own-turned.nef
raw raw cr2 "$work/preview.jpg" 1 own.cr2
# A PSD saved without its composite: its white pixels are not the picture; its 160 x 80
# red thumbnail is.
convert -size 160x80 xc:'#C03030' -quality 90 "$work/thumb.jpg"
raw psd-thumb "$work/thumb.jpg" 1600 800 own-thumb.psd

# Small files of known content.
# Left half transparent, right half opaque blue.
convert -size 32x16 xc:none -size 32x16 xc:blue +append "$work/half.png"
cwebp -quiet -q 90 -exact "$work/half.png" -o own-alpha.webp
# Three frames of 30 x 20: red, lime, blue, 100 ms each.
convert -delay 10 -size 30x20 xc:red xc:lime xc:blue -loop 0 "$work/three.gif"
gif2webp -quiet "$work/three.gif" -o own-anim.webp
# A hot sky over a dim ground: tone-mapped, the sky is brighter and neither is black.
convert -size 64x32 xc:'rgb(255,255,255)' -size 64x32 xc:'rgb(8,8,8)' -append own-light.hdr
# Each kind of RAW around a small preview, and the hostile ones.
convert -size 300x200 xc:'#3050C0' -quality 90 "$work/small.jpg"
for kind in nef cr2 dng rw2 orf raf cr3 tiff loop beyond; do
  raw raw "$kind" "$work/small.jpg" 6 "raw-$kind.bin"
done

# Cut short and corrupt copies.
for f in own-lossy.webp own-lossless.webp own-8bit.psd own-rle.tga own.hdr own.ppm own-turned.nef; do
  raw cut "$f" "cut-$f" 0.5
  raw corrupt "$f" "corrupt-$f"
done
touch own-made
