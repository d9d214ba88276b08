#!/usr/bin/env bash
# Prints Glintbox's performance figures (a benchmark, not a test):
#  - idle: CPU time used while the sentinel does not change, and the reads of zbar.dat per
#    second with their sizes (counted with strace on the Wine process, from outside);
#  - latency: from the host's rewrite of a pamphlet to Glintbox's new caption;
#  - start-up: from CreateProcess to the first visible window, Glintbox beside a bare window
#    program of ours started the same way (median of 15 each), and their ratio;
#  - the info window: what one Populate and its repaint add to an update while the window
#    is open, over 1000 updates;
#  - Image Info: the whole update with the window closed and open, over 200 updates each.
#   tools/bench.sh [IDLE_SECONDS] [CHANGES]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/cross
idle=${1:-30}
changes=${2:-50}

./tools/bootstrap.sh >/dev/null
cmake --preset cross >/dev/null
cmake --build --preset cross --target Glintbox HostStandIn GlintboxLatency StartupTime PopulateTime \
  ImageInfoTime >/dev/null

# shellcheck source=lib/session.sh
. tools/lib/session.sh
session_start bench
trap session_stop EXIT
host_start
glintbox_start
order "highlight C:\\bench\\idle.png"
sleep 3

pid=$(glintbox_unix_pid)
[ -n "$pid" ] || { echo "Glintbox is not running" >&2; exit 1; }
fd=$(find /proc/"$pid"/fd -lname '*zbar.dat' -printf '%f\n' | head -1)
[ -n "$fd" ] || { echo "Glintbox holds no zbar.dat open" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' /proc/"$pid"/stat; }
c0=$(cpu)
sleep "$idle"
c1=$(cpu)
awk -v t=$((c1 - c0)) -v hz="$ticks" -v s="$idle" \
  'BEGIN { printf "idle for %d s: CPU %.2f s (%.2f%% of one core)\n", s, t / hz, 100 * t / hz / s }'

# Every read system call of the process on zbar.dat's descriptor, in all its threads.
window=10
trace=$WORK/reads.trace
timeout -s INT "$window" strace -f -qq -p "$pid" -e trace=read,pread64,readv,preadv -o "$trace" || true
grep -E "(read|pread64|readv|preadv)\($fd," "$trace" |
  sed -E 's/.*= ([0-9-]+)$/\1/' | sort -n | uniq -c |
  awk -v w="$window" '{ n += $1; sizes = sizes sprintf("%s%d of %d bytes", sep, $1, $2); sep = ", " }
    END { printf "reads of zbar.dat over %d s: %.1f per second (%s)\n", w, n / w, sizes }'
others=$(grep -cvE "\($fd," "$trace" || true)
echo "other read calls of the process in that time (Wine's server and X connections): $others"

order "command s" || true
order quit || true

wine "$BUILD/tools/bench/GlintboxLatency.exe" "$changes" </dev/null >"$WORK/latency.log" 2>&1 || true
cat "$WORK/latency.log"
grep -q '^latency' "$WORK/latency.log"

wine "$BUILD/tools/bench/StartupTime.exe" 15 </dev/null >"$WORK/startup.log" 2>&1 || true
cat "$WORK/startup.log"
grep -q '^start-up' "$WORK/startup.log"

wine "$BUILD/tools/bench/PopulateTime.exe" 1000 </dev/null >"$WORK/populate.log" 2>&1 || true
cat "$WORK/populate.log"
grep -q '^one Populate' "$WORK/populate.log"

wine "$BUILD/tools/bench/ImageInfoTime.exe" 200 </dev/null >"$WORK/imageinfo.log" 2>&1 || true
cat "$WORK/imageinfo.log"
grep -q '^Image Info open adds' "$WORK/imageinfo.log"
