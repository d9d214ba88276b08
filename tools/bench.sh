#!/usr/bin/env bash
# Prints Glintbox's performance figures (a benchmark, not a test):
#  - idle: CPU time used while the sentinel does not change, and the reads of zbar.dat per
#    second with their sizes (counted with strace on the Wine process, from outside);
#  - latency: from the host's rewrite of a pamphlet to Glintbox's new caption, and the share
#    of highlights shown during a key repeat (100 small files 33 ms apart), each beside the
#    same program polling only (GlintboxPollOnly, as Glintbox followed before its reader was
#    woken by the sentinel's changes);
#  - start-up: from CreateProcess to the first visible window, Glintbox beside a bare window
#    program of ours started the same way (median of 15 each), and their ratio;
#  - the info window: what one Populate and its repaint add to an update while the window
#    is open, over 1000 updates;
#  - idle beside two pollers over the same interval: a minimal one (MinimalPoller: only reads
#    zbar.dat's header at Glintbox's rate) and a message-pumping one (PumpingPoller: the same
#    reads, and a window's message queue emptied every 50 ms); Glintbox's CPU as a ratio to
#    each, with a 24-megapixel picture shown, with the info window or Image Info open as well,
#    with a text, with a program in the hex view and with a folder's card; then the
#    polling-only program with the same picture;
#  - photo-sized pictures (PictureBench): from the rewrite to the picture on screen for a
#    24-megapixel JPEG and a 6000 x 4000 PNG, beside WIC alone decoding the same file; the
#    memory with each shown; a walk through 20 such photos;
#  - the repaint after a resize with such a picture shown (RepaintTime), over 50 resizes;
#  - Image Info: the whole update with the window closed and open, over 200 updates each;
#  - the watcher's idle CPU beside Glintbox's, over the same interval;
#  - Glintbox's own viewer (TextBench): text on screen for a 200 KB C++ file and a 1 GB log
#    beside the follow latency, the next caption while the log is read, peak memory, Ctrl+End
#    in the hex view of a 4 GB file; idle beside the minimal poller with a text shown.
#  - archives and compressed files (ArchiveBench): first rows of a 1 GB zip of 10,000 entries
#    and of a 100,000-entry tar.gz beside the follow latency, bytes read to list the zip, the
#    next caption while the tar.gz is listed, a 50 MB .log.gz's text, peak memory;
#  - the facts cards (CardBench): a 50 MB program's card and a font's card with its sample on
#    screen, beside the follow latency; their share of Glintbox.exe (from the link map).
#  - the audio and video card (MediaBench): on screen for a 4.5 GB film, an MP3 with its cover
#    and a WAV beside the follow latency, and the bytes read for the film;
#  - what MediaInfoLib and ZenLib add to Glintbox.exe (from the link map);
#  - what libjpeg-turbo adds: its sections in Glintbox.exe (from the link map) and the time
#    of its configure and build steps (from ninja's log of the last build);
#  - an animated GIF of 30 ms frames (AnimationBench): the frames' timing error and the CPU
#    while it plays beside decoding the same frames alone; Glintbox's own CPU while it plays;
#    what the animation's code adds to Glintbox.exe and to the build.
#   tools/bench.sh [IDLE_SECONDS] [CHANGES]
#   BENCH_ONLY=idle tools/bench.sh [IDLE_SECONDS]   only the idle figures beside both pollers
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/cross
idle=${1:-30}
changes=${2:-40}

only=${BENCH_ONLY:-}
if [ "$only" = idle ]; then
  cmake --build --preset cross --target Glintbox HostStandIn MinimalPoller PumpingPoller \
    bench_pictures >/dev/null
else
  ./tools/bootstrap.sh >/dev/null
  cmake --preset cross >/dev/null
  cmake --build --preset cross --target Glintbox HostStandIn GlintboxLatency StartupTime PopulateTime \
    MinimalPoller PumpingPoller PictureBench RepaintTime bench_pictures ImageInfoTime TextBench \
    CardBench AnimationBench MediaBench ArchiveBench >/dev/null
fi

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
if [ "$only" != idle ]; then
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
fi

# CPU time in ns: as the scheduler counts it over the process's threads, precise enough for
# a process that is idle; in clock ticks where the kernel keeps no such count.
cpu_ns() {
  if [ -r /proc/"$1"/schedstat ]; then
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
  else
    awk -v hz="$ticks" '{ printf "%.0f\n", ($14 + $15) * 1e9 / hz }' /proc/"$1"/stat 2>/dev/null || echo 0
  fi
}
server=$(cat "$GLINTBOX_WINE_STATE/wineserver.pid" 2>/dev/null || true)
grep -qs wineserver /proc/"$server"/comm || server=
poller="$PWD/$BUILD/tools/bench/MinimalPoller.exe"
pumper="$PWD/$BUILD/tools/bench/PumpingPoller.exe"

# Starts a poller on zbar.dat for the given seconds and prints its Linux pid.
start_poller() {
  local exe=$1 seconds=$2 i p=""
  wine "$exe" "$(winpath "$WORK/host/zbar.dat")" "$seconds" </dev/null >"$WORK/$(basename "$exe").log" 2>&1 &
  for i in $(seq 1 100); do
    p=$(unix_pid_of "$exe")
    [ -n "$p" ] && break
    sleep 0.1
  done
  [ -n "$p" ] || { echo "$(basename "$exe") did not start" >&2; return 1; }
  echo "$p"
}

# Glintbox and both pollers idle over the same interval, all three reading the same file: the
# minimal poller only reads and sleeps, the pumping one also empties a window's message queue
# every 50 ms, as any window program must.
beside_poller() {
  local what=$1 minimal pumping g0 p0 q0 s0 g1 p1 q1 s1
  minimal=$(start_poller "$poller" $((idle + 10))) || return 1
  pumping=$(start_poller "$pumper" $((idle + 10))) || return 1
  sleep 2
  g0=$(cpu_ns "$pid") p0=$(cpu_ns "$minimal") q0=$(cpu_ns "$pumping") s0=$(cpu_ns "${server:-0}")
  sleep "$idle"
  g1=$(cpu_ns "$pid") p1=$(cpu_ns "$minimal") q1=$(cpu_ns "$pumping") s1=$(cpu_ns "${server:-0}")
  while [ -d /proc/"$minimal" ] || [ -d /proc/"$pumping" ]; do sleep 0.2; done
  awk -v what="$what" -v s="$idle" -v g=$((g1 - g0)) -v p=$((p1 - p0)) -v q=$((q1 - q0)) \
    -v w=$((s1 - s0)) -v srv="${server:+1}" 'BEGIN {
      printf "idle for %d s with %s: Glintbox %.1f ms CPU; minimal poller %.1f ms, ratio %.2f;", \
        s, what, g / 1e6, p / 1e6, (p > 0 ? g / p : 0)
      printf " message-pumping poller %.1f ms, ratio %.2f (target 0.8)", q / 1e6, (q > 0 ? g / q : 0)
      if (srv) printf " (wineserver, serving all three: %.1f ms)", w / 1e6
      printf "\n" }'
}

photo="$PWD/$BUILD/tools/bench/pictures/photo.jpg"
order "highlight $(winpath "$photo")"
sleep 5
beside_poller "a 24-megapixel JPEG shown"
order "command S"
sleep 5
beside_poller "the JPEG shown and the info window open"
order "command S"
order "command I"
sleep 5
beside_poller "the JPEG shown and Image Info open"
order "command I"
order "highlight $(winpath "$PWD/src/app/F_Main.cpp")"
sleep 5
beside_poller "a C++ source shown in the text view"
order "highlight $(winpath "$PWD/$BUILD/tools/bench/MinimalPoller.exe")"
sleep 5
beside_poller "a program shown in the hex view"
order "highlight $(winpath "$PWD/src")"
sleep 5
beside_poller "a folder's card shown"
if [ "$only" = idle ]; then
  order "command s" || true
  order quit || true
  exit 0
fi

# Glintbox while an animated GIF of 30 ms frames plays in it (the frames of one pass kept after
# the first), then idle again once another file is shown.
anim="$PWD/$BUILD/tools/bench/pictures/anim30.gif"
order "highlight $(winpath "$anim")"
sleep 4
# In clock ticks, as the kernel keeps them for the whole process: the thread that decoded the
# pass kept may end meanwhile, and the scheduler's count per thread would lose it.
cpu_ticks_ns() { awk -v hz="$ticks" '{ printf "%.0f\n", ($14 + $15) * 1e9 / hz }' /proc/"$1"/stat; }
g0=$(cpu_ticks_ns "$pid")
sleep 10
g1=$(cpu_ticks_ns "$pid")
awk -v g=$((g1 - g0)) 'BEGIN {
  printf "Glintbox while a 480 x 270 GIF of 30 ms frames plays: %.0f ms CPU per second (%.1f%% of one core)\n",
    g / 1e7, g / 1e8 }'
order "highlight $(winpath "$photo")"
sleep 3

# The watcher beside Glintbox over the same interval, both idle: it blocks on Glintbox's
# process and wakes every few seconds to look at their shared board.
watcher=$(for p in $(pgrep -f -- -watch); do
  if tr '\0' '\n' </proc/"$p"/environ 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
    echo "$p"
  fi
done | tail -1)
if [ -n "$watcher" ]; then
  g0=$(cpu_ns "$pid") w0=$(cpu_ns "$watcher")
  sleep "$idle"
  g1=$(cpu_ns "$pid") w1=$(cpu_ns "$watcher")
  awk -v s="$idle" -v g=$((g1 - g0)) -v w=$((w1 - w0)) 'BEGIN {
    printf "idle for %d s: Glintbox %.1f ms CPU, its watcher %.2f ms (%.1f %% of Glintbox)\n",
      s, g / 1e6, w / 1e6, (g > 0 ? 100 * w / g : 0) }'
else
  echo "no watcher beside Glintbox" >&2
fi

order "command s" || true

# The same program polling only, with the same picture shown, beside the poller again.
for i in $(seq 1 100); do [ -d /proc/"$pid" ] || break; sleep 0.1; done
mkdir -p "$WORK/app-poll"
cp "$BUILD/tools/bench/GlintboxPollOnly.exe" "$WORK/app-poll/"
wine "$WORK/app-poll/GlintboxPollOnly.exe" >"$WORK/glintbox-poll.log" 2>&1 &
sleep 8
pid=$(unix_pid_of "$WORK/app-poll/GlintboxPollOnly.exe")
if [ -n "$pid" ]; then
  beside_poller "the JPEG shown, polling only (as before)"
else
  echo "GlintboxPollOnly is not running" >&2
fi
order "command s" || true
order quit || true

# Runs a benchmark program with its arguments and prints its figures; it fails unless a line
# matches the pattern.
bench() {
  local program=$1 expected=$2
  shift 2
  wine "$BUILD/tools/bench/$program.exe" "$@" </dev/null >"$WORK/$program.log" 2>&1 || true
  cat "$WORK/$program.log"
  grep -q "$expected" "$WORK/$program.log"
}

bench GlintboxLatency '^latency' "$changes"
bench StartupTime '^start-up' 15
bench PopulateTime '^one Populate' 1000
bench PictureBench '^walk'
bench RepaintTime 'PNG shown' 50
bench ImageInfoTime '^Image Info open adds' 200
bench TextBench '^hex view'
bench CardBench '^card on screen with its sample'
bench AnimationBench '^CPU while playing' "$(winpath "$anim")" 10
bench ArchiveBench '^peak resident'
bench MediaBench '^bytes read'

# What the libraries built in add to Glintbox.exe (from the link map) and to the build (from
# ninja's log of the last build).
tools/lib/exe_share.py "$BUILD"
