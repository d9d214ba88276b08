#!/usr/bin/env bash
# Writes the archive reader's seed corpus (fuzz/corpus-archive): one tiny archive of each
# format that free tools write (zip, 7z, tar in each compression, cpio, ar, cab) and single
# compressed streams, each of two small files in a folder, all a few hundred bytes.
#   fuzz/make-archive-corpus.sh   (needs the tools that tools/bootstrap.sh installs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus-archive
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
mkdir -p "$out" "$work/d"
printf 'hello\n' >"$work/d/a.txt"
printf '\x00\x01\x02binary' >"$work/b.bin"
touch -d '2021-03-04 05:06:08' "$work/d/a.txt" "$work/b.bin" "$work/d"
cd "$work"
zip -q -X -r x.zip d b.bin && cp x.zip "$out/zip"
7zz a -bd -y "$work/x.7z" d b.bin >/dev/null && cp x.7z "$out/7z"
tar --format=gnu --owner=0 --group=0 -cf x.tar d b.bin
# A tar is mostly zeros: the first two blocks keep the corpus file small.
head -c 1536 x.tar >"$out/tar-cut"
gzip -n -c x.tar >"$out/tar.gz"
bzip2 -c x.tar >"$out/tar.bz2"
xz -c x.tar >"$out/tar.xz"
zstd -q -c x.tar >"$out/tar.zst"
lz4 -q -c x.tar >"$out/tar.lz4"
printf 'd\nd/a.txt\nb.bin\n' | cpio --quiet -o -H newc >"$out/cpio"
x86_64-w64-mingw32-ar rcU "$out/ar" d/a.txt b.bin
gcab -c "$out/cab" d/a.txt b.bin
gzip -N -c d/a.txt >"$out/gz"
xz -c d/a.txt >"$out/xz"
compress -c d/a.txt >"$out/Z"
