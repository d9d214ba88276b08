#!/usr/bin/env bash
# Runs the pamphlet fuzzer for a fixed time on a copy of the seed corpus; fails on any
# finding. Usage: run-fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/corpus/* "$work"/ 2>/dev/null || true
mkdir -p "$here/findings"
log="$build/fuzz.log"
if ! "$build/fuzz/pamphlet_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$here/findings/" -max_len=4096 "$work" >"$log" 2>&1; then
  tail -50 "$log"
  echo "fuzz: FAILED (finding saved in fuzz/findings/)"
  exit 1
fi
execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
rate=$(grep -o 'exec/s: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')
echo "fuzz: passed, $execs executions in ${seconds} s (last reported rate $rate exec/s)"
