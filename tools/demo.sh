#!/usr/bin/env bash
# Builds Glintbox and runs it beside the host stand-in, which walks through a few sample
# files and remote commands; a screenshot after each step goes into a folder named at the
# end. Uses the current display, or a virtual one when none is set.
#   tools/demo.sh [SCREENSHOT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/cross

./tools/bootstrap.sh
cmake --preset cross >/dev/null
cmake --build --preset cross --target Glintbox HostStandIn demo_samples

# shellcheck source=lib/session.sh
. tools/lib/session.sh
shots=$(realpath -m "${1:-$BUILD/demo/screenshots-$(date +%Y%m%d-%H%M%S)}")
mkdir -p "$shots"
session_start demo
trap session_stop EXIT

samples="$PWD/$BUILD/demo/samples"
step=0
shot() {
  sleep "${2:-1}"
  step=$((step + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$shots" "$step" "$1")
  import -window root -display "$DISPLAY" "$file"
  echo "  $file"
}

host_start
glintbox_start
echo "Glintbox and the host stand-in are running; screenshots:"
shot start 2
for f in sunset.png checker.bmp notes.txt broken.png; do
  order "highlight $(winpath "$samples/$f")"
  shot "highlight-${f%.*}"
done
order "command F"; shot full-screen-on
order "command F"; shot full-screen-off
order "command I"; shot image-info
order "highlight $(winpath "$samples/sunset.png")"; shot highlight-again
order "command M"; shot minimised
order "command M"; shot restored
order "command s"; shot closed 2
if kill -0 "$GLINTBOX_WINE_PID" 2>/dev/null; then
  echo "Glintbox did not close on the remote command 's'" >&2
  exit 1
fi
order quit || true
echo "Screenshots are in: $shots"
