#!/usr/bin/env bash
# Installs, idempotently, every Debian package that building, testing and the
# demo need, then fetches the Debian source packages that the build compiles itself
# (tools/fetch-sources.sh). A second run installs and fetches nothing and returns in about a
# second.
set -euo pipefail

packages=(
  # build
  cmake ninja-build make git pkg-config ca-certificates
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  googletest
  # zlib for libarchive: Debian's MinGW build for the exe, its own for the native fuzz build
  libz-mingw-w64-dev zlib1g-dev
  # third-party source packages: fetched with apt-get source, unpacked with Debian's patches
  dpkg-dev debian-archive-keyring nasm
  # a 32-bit library for the test that a 64-bit host refuses it
  gcc-mingw-w64-i686-posix
  # the archive tests' files and the fuzz corpus of archives, made with free tools
  zip 7zip xorriso gcab cpio ncompress bzip2 xz-utils zstd lz4
  # the cards' tests: a program signed with a certificate made for the run
  openssl osslsigncode
  # native fuzz build, and the second compiler over the product
  clang libclang-rt-14-dev
  # the images, rendered from SVG at build time
  librsvg2-bin imagemagick
  # the picture tests' WebP files (cwebp, gif2webp)
  webp
  # running Windows programs
  wine wine64 xvfb xauth x11-utils
  libxcomposite1 libxinerama1 libxxf86vm1 libxfixes3 libxrender1 libxrandr2 libxi6 libxcursor1
  fonts-wine fonts-liberation
  # scripts and the demo
  python3 procps psmisc strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "bootstrap: all packages present"
fi

"$(dirname "$0")/fetch-sources.sh"
