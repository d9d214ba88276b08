#!/usr/bin/env bash
# The whole check on a fresh Debian machine: install what is missing, compile the product
# with clang as a second compiler, build for Windows, run every test under Wine, then fuzz
# the pamphlet decoding natively for a fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${GLINTBOX_FUZZ_SECONDS:-60}

./tools/bootstrap.sh

echo "== second compiler: clang over the product sources"
./tools/clang-check.sh

echo "== cross build (MinGW-w64, Release)"
cmake --preset cross >/dev/null
cmake --build --preset cross

echo "== tests under Wine"
log=build/cross/ctest-last.log
ctest --preset cross -j2 --timeout 600 2>&1 | tee "$log"

echo "== fuzzing the pamphlet decoding and the EXIF reader for ${FUZZ_SECONDS} s"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
./fuzz/run-fuzz.sh build/fuzz "$FUZZ_SECONDS"

# ctest's own count (test executables and the Wine session fixtures) plus the clang pass and
# the fuzz run.
total=$(grep -o 'tests failed out of [0-9]*' "$log" | grep -o '[0-9]*$')
echo "summary: $((total + 2)) passed, 0 failed"
