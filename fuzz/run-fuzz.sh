#!/usr/bin/env bash
# Runs every fuzzer for a share of one fixed time, each on a copy of its seed corpus; fails on
# any finding. Usage: run-fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
# target and its seed corpus
targets=("pamphlet_fuzz corpus 4096" "exif_fuzz corpus-exif 70000" "jpeg_fuzz corpus-jpeg 20000"
         "text_fuzz corpus-text 8192" "archive_fuzz corpus-archive 8192"
         "cards_fuzz corpus-cards 16384")
share=$(( seconds / ${#targets[@]} ))
(( share >= 1 )) || share=1
mkdir -p "$here/findings"
for entry in "${targets[@]}"; do
  read -r target corpus maxlen <<<"$entry"
  work=$(mktemp -d)
  cp "$here/$corpus"/* "$work"/ 2>/dev/null || true
  log="$build/fuzz-$target.log"
  if ! "$build/fuzz/$target" -max_total_time="$share" -print_final_stats=1 \
        -artifact_prefix="$here/findings/" -max_len="$maxlen" "$work" >"$log" 2>&1; then
    rm -rf "$work"
    tail -50 "$log"
    echo "fuzz: $target FAILED (finding saved in fuzz/findings/)"
    exit 1
  fi
  rm -rf "$work"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  rate=$(grep -o 'exec/s: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')
  echo "fuzz: $target passed, $execs executions in ${share} s (last reported rate $rate exec/s)"
done
