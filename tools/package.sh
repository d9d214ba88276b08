#!/usr/bin/env bash
# Builds the release configuration and writes build/dist/Glintbox-<version>-win64.zip
# (Glintbox.exe, LICENSE, README.txt, THIRD-PARTY-NOTICES.txt) and build/dist/SHA256SUMS.
#   tools/package.sh           build (in build/release) and pack
#   tools/package.sh --check   build twice from scratch, in two folders of different paths
#                              and without a compiler cache, pack both and compare the bytes
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./tools/bootstrap.sh

# Everything that carries a time takes the commit's, so that the same commit packs the same.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD 2>/dev/null || echo "${SOURCE_DATE_EPOCH:?not a git checkout: set SOURCE_DATE_EPOCH}")
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C

# build_release DIR: the Glintbox target of a release configuration, stripped of symbols.
build_release() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_EXE_LINKER_FLAGS=-s >/dev/null
  cmake --build "$1" --target Glintbox
}

version_of() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"; }

# Text for Notepad: CRLF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

notices() {
  local gcc=/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
  local mingw=/usr/share/doc/mingw-w64-x86-64-dev/copyright
  cat <<'TEXT'
Third-party notices for Glintbox.exe

Glintbox.exe is linked statically with the runtime libraries of the compiler that built it:
GCC's libgcc and libstdc++ (GCC Runtime Library Exception), the MinGW-w64 C runtime and
winpthreads. Their copyright and licence terms follow, as Debian ships them with the
packages gcc-mingw-w64-x86-64-posix-runtime and mingw-w64-x86-64-dev.

TEXT
  echo "==== GCC runtime libraries (libgcc, libstdc++) ===="
  echo
  # GCC's own statement and the list of runtime libraries under the exception, then the
  # exception itself; the rest of that file is about parts of GCC not linked in.
  sed -n '/^GCC is Copyright/,/^The libbacktrace library/p' "$gcc" | sed '$d'
  sed -n '/^GCC RUNTIME LIBRARY EXCEPTION/,/^libquadmath/p' "$gcc" | sed '$d'
  echo
  echo "==== MinGW-w64 runtime and winpthreads ===="
  echo
  cat "$mingw"
  # Scintilla and Lexilla (the text view), from the source of Debian's scite package; both
  # carry the same licence text.
  local scite
  scite=$(ls -d "${GLINTBOX_THIRD_PARTY_DIR:-$root/build/third-party}"/src/scite-*/ | head -1)
  echo
  echo "==== Scintilla and Lexilla (the text view), from Debian's scite source package ===="
  echo
  cat "$scite/scintilla/License.txt"
  jpeg_notices
  archive_notices
  media_notices
  picture_notices
}

# MediaInfoLib (with the XML readers it carries) and ZenLib, from their Debian source packages
# as the build unpacked them.
media_notices() {
  local src=${GLINTBOX_THIRD_PARTY_DIR:-$root/build/third-party}/src
  local d
  echo
  echo "==== MediaInfoLib (the audio and video card) ===="
  echo
  d=$(ls -d "$src"/libmediainfo-*/ | head -1)
  cat "$d/LICENSE"
  echo
  echo "MediaInfoLib carries TinyXML-2 (Lee Thomason) and tfsxml (MediaArea.net SARL),"
  echo "both under the zlib licence:"
  echo
  sed -n '/^This software is provided/,/^distribution\./p' "$d/Source/ThirdParty/tinyxml2/tinyxml2.h"
  echo
  echo "==== ZenLib ===="
  echo
  d=$(ls -d "$src"/libzen-*/ | head -1)
  cat "$d/License.txt"
}

# libwebp and stb_image (the pictures that WIC declines), from their Debian source packages.
picture_notices() {
  local src=${GLINTBOX_THIRD_PARTY_DIR:-$root/build/third-party}/src
  local d
  echo
  echo "==== libwebp (WebP pictures) ===="
  echo
  d=$(ls -d "$src"/libwebp-*/ | head -1)
  cat "$d/COPYING"
  echo
  cat "$d/PATENTS"
  echo
  echo "==== stb_image (PSD, TGA, Radiance HDR and PNM pictures) ===="
  echo
  d=$(ls -d "$src"/libstb-*/ | head -1)
  cat "$d/LICENSE"
}

# libarchive and the compression libraries it reads through: from their Debian source
# packages as the build unpacked them, and zlib from Debian's MinGW package.
archive_notices() {
  local src=${GLINTBOX_THIRD_PARTY_DIR:-$root/build/third-party}/src
  local d
  echo
  echo "==== libarchive (archive listings and compressed streams) ===="
  echo
  d=$(ls -d "$src"/libarchive-*/ | head -1)
  cat "$d/COPYING"
  echo
  echo "==== bzip2 (libbz2) ===="
  echo
  d=$(ls -d "$src"/bzip2-*/ | head -1)
  cat "$d/LICENSE"
  echo
  echo "==== XZ Utils (liblzma) ===="
  echo
  d=$(ls -d "$src"/xz-utils-*/ | head -1)
  echo "liblzma is in the public domain. From XZ Utils' COPYING:"
  echo
  sed -n '/^XZ Utils Licensing/,/^      - xz, xzdec/p' "$d/COPYING" | sed '$d'
  echo
  echo "==== Zstandard (libzstd) ===="
  echo
  d=$(ls -d "$src"/libzstd-*/ | head -1)
  cat "$d/LICENSE"
  echo
  echo "==== LZ4 (liblz4) ===="
  echo
  d=$(ls -d "$src"/lz4-*/ | head -1)
  cat "$d/lib/LICENSE"
  echo
  echo "==== zlib ===="
  echo
  # The licence as zlib.h states it.
  sed -n '/^  Copyright (C)/,/^  Jean-loup Gailly/p' /usr/x86_64-w64-mingw32/include/zlib.h
}

# libjpeg-turbo's terms, from its Debian source package as the build unpacked it: the IJG
# licence (the library), the Modified BSD licence (its build system) and the zlib licence
# (its SIMD code).
jpeg_notices() {
  local jpeg
  jpeg=$(ls -d "${GLINTBOX_THIRD_PARTY_DIR:-$root/build/third-party}"/src/libjpeg-turbo-*/ | head -1)
  echo
  echo "==== libjpeg-turbo (JPEG decoding) ===="
  echo
  echo "Glintbox.exe decodes JPEG pictures with libjpeg-turbo. This software is based in part"
  echo "on the work of the Independent JPEG Group."
  echo
  sed -n '/^LEGAL ISSUES$/,/^REFERENCES$/p' "$jpeg/README.ijg" | sed '$d'
  sed -n '/^The Modified (3-clause) BSD License$/,/^Why Three Licenses/p' "$jpeg/LICENSE.md" |
    sed '$d' | sed 's/<br>$//'
  echo "The SIMD extensions (simd/nasm/jsimdext.inc):"
  echo
  sed -n '/^; Copyright 2009 Pierre Ossman/,/^; 3\. This notice/p' "$jpeg/simd/nasm/jsimdext.inc" |
    sed 's/^; \{0,1\}//'
}

# pack BUILD DIST: the zip and its checksum from one build folder.
pack() {
  local build=$1 dist=$2 version stage zip
  version=$(version_of "$build")
  stage=$build/package-stage
  zip=Glintbox-$version-win64.zip
  rm -rf "$stage" "$dist/$zip" "$dist/SHA256SUMS"
  mkdir -p "$stage" "$dist"
  cp "$build/src/app/Glintbox.exe" "$stage/Glintbox.exe"
  crlf LICENSE "$stage/LICENSE"
  {
    echo "Glintbox $version, a previewer beside the file manager ZTreeWin"
    echo
    python3 tools/lib/readme_txt.py README.md "Use it"
  } >"$stage/README.txt.lf"
  crlf "$stage/README.txt.lf" "$stage/README.txt"
  notices >"$stage/notices.lf"
  crlf "$stage/notices.lf" "$stage/THIRD-PARTY-NOTICES.txt"
  python3 tools/lib/fixed_zip.py "$dist/$zip" "$SOURCE_DATE_EPOCH" "$stage/Glintbox.exe" \
    "$stage/LICENSE" "$stage/README.txt" "$stage/THIRD-PARTY-NOTICES.txt"
  (cd "$dist" && sha256sum "$zip" >SHA256SUMS)
  echo "$dist/$zip ($(stat -c %s "$dist/$zip") bytes)"
}

if [ "${1:-}" = "--check" ]; then
  start=$(date +%s)
  # A cache would hand the second build the first one's objects and hide any difference.
  unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
  a=build/reproduce/a
  b=build/reproduce/second-folder/b
  rm -rf build/reproduce
  for dir in "$a" "$b"; do
    build_release "$dir"
    pack "$dir" "$dir/dist"
  done
  status=0
  cmp "$a/src/app/Glintbox.exe" "$b/src/app/Glintbox.exe" || status=1
  cmp "$a/dist/SHA256SUMS" "$b/dist/SHA256SUMS" || status=1
  for f in "$a/src/app/Glintbox.exe" "$b/src/app/Glintbox.exe"; do
    if grep -a -q -e "$root" -e "build/reproduce" "$f"; then
      echo "a build folder is named in $f" >&2
      status=1
    fi
  done
  if [ $status -eq 0 ]; then
    echo "reproducible: the same Glintbox.exe and zip twice ($(cat "$a/dist/SHA256SUMS")), $(($(date +%s) - start)) s"
  else
    echo "NOT reproducible: the two builds differ" >&2
  fi
  exit $status
fi

build_release build/release
pack build/release build/dist
cat build/dist/SHA256SUMS
