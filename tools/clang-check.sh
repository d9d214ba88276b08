#!/usr/bin/env bash
# A second compiler over the product: every source under src/ is compiled by clang for the
# same target (x86_64-w64-mingw32, with the MinGW GCC's own headers), syntax only, warnings
# as errors, so that code only GCC accepts is caught.
#   tools/clang-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

gxx=x86_64-w64-mingw32-g++-posix
# The C++ library headers and the Windows headers of the cross compiler, in its own search
# order; its own intrinsic headers stay out: clang brings its own.
mapfile -t dirs < <(echo | "$gxx" -E -x c++ - -v 2>&1 |
  sed -n '/#include <...> search starts here/,/End of search list/p' | grep '^ ' | sed 's/^ //' |
  grep -v '/include$\|/include-fixed$' || true)
include_args=()
for d in "${dirs[@]}"; do include_args+=(-isystem "$(realpath "$d")"); done
include_args+=(-isystem /usr/x86_64-w64-mingw32/include)

# libjpeg-turbo's headers come from the cross build (its jconfig.h is made by its configure).
jpeg_include=build/cross/third-party/libjpeg-turbo/include
if [ ! -f "$jpeg_include/jconfig.h" ]; then
  cmake --preset cross >/dev/null
  cmake --build --preset cross --target libjpeg_turbo_build >/dev/null
fi
include_args+=(-isystem "$jpeg_include")

flags=(--target=x86_64-w64-mingw32 -fsyntax-only -std=c++20 -nostdinc++
  -Wall -Wextra -Wpedantic -Werror
  -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00
  -Isrc "${include_args[@]}")
# The text view's component, from the Debian source that tools/fetch-sources.sh unpacked.
scite=$(ls -d "${GLINTBOX_THIRD_PARTY_DIR:-build/third-party}"/src/scite-*/ | head -1)
flags+=(-isystem "${scite}scintilla/include" -isystem "${scite}lexilla/include" -isystem third_party/scite)
# libarchive's two public headers, for the archive reader.
libarchive=$(ls -d "${GLINTBOX_THIRD_PARTY_DIR:-build/third-party}"/src/libarchive-*/ | head -1)
flags+=(-isystem "${libarchive}libarchive" -DLIBARCHIVE_STATIC)
# libwebp's and stb_image's headers, for the picture decoders that WIC lacks.
third=${GLINTBOX_THIRD_PARTY_DIR:-build/third-party}/src
webp=$(ls -d "$third"/libwebp-*/ | head -1)
stb=$(ls -d "$third"/libstb-*/ | head -1)
flags+=(-isystem "${webp}src" -isystem "$stb")
# MediaInfoLib's and ZenLib's, for the audio and video card.
mediainfo=$(ls -d "$third"/libmediainfo-*/ | head -1)
zen=$(ls -d "$third"/libzen-*/ | head -1)
flags+=(-isystem "${mediainfo}Source" -isystem "${zen}Source")

mapfile -t sources < <(find src -name '*.cpp' ! -name '*_native.cpp' | sort)
failed=0
# As many compilers at a time as the machine has cores.
printf '%s\0' "${sources[@]}" |
  xargs -0 -P "$(nproc)" -n 4 clang++ "${flags[@]}" || failed=1
if [ "$failed" -ne 0 ]; then
  echo "clang-check: clang rejected product code (above)" >&2
  exit 1
fi
echo "clang-check: ${#sources[@]} product sources compile with clang $(clang++ -dumpversion)"
