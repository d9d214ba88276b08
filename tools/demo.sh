#!/usr/bin/env bash
# Builds Glintbox and runs it beside the host stand-in, which walks through sample files
# shown by each viewer (pictures, an animated GIF, a preview handler, Glintbox's own text, hex,
# folder card, an archive's listing and a gzipped log's text, a Lister plugin loaded through
# the Load plugin dialog, a broken picture, a viewer
# that fails) and then a few remote commands; a screenshot after each step goes into a
# folder named at the end. Uses the current display, or a virtual one when none is set.
#   tools/demo.sh [SCREENSHOT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/cross

./tools/bootstrap.sh
cmake --preset cross >/dev/null
cmake --build --preset cross --target Glintbox HostStandIn demo_samples demo_photo TextView \
  DemoUser PreviewFixture media_test_files

# shellcheck source=lib/session.sh
. tools/lib/session.sh
shots=$(realpath -m "${1:-$BUILD/demo/screenshots-$(date +%Y%m%d-%H%M%S)}")
mkdir -p "$shots"
session_start demo
trap session_stop EXIT

samples="$PWD/$BUILD/demo/samples"
user() { wine "$BUILD/tools/demo/DemoUser.exe" "$@" </dev/null; }
step=0
shot() {
  sleep "${2:-1}"
  step=$((step + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$shots" "$step" "$1")
  import -window root -display "$DISPLAY" "$file"
  echo "  $file"
}
show() { order "highlight $(winpath "$samples/$1")"; shot "$2" "${3:-1}"; }

# The test suite's preview handlers, registered in the demo's prefix as an installed
# handler would be: .gbfile draws the file's first line, .gbfaultinit faults.
user register-handlers "$(winpath "$BUILD/tests/fixtures/preview/PreviewFixture.dll")"

host_start
glintbox_start
echo "Glintbox and the host stand-in are running; screenshots:"
shot start 2
show sunset.png picture-sunset
show checker.bmp picture-checker
show report.gbfile preview-handler
show photo.jpg picture-photo-6000x4000 4
# An animated GIF plays: two moments of it, a third of a second apart.
show ball.gif animated-gif 1
shot animated-gif-later 0.3
# What no viewer before it takes, Glintbox shows itself: a source file in colour, a binary
# in hex, a folder's card. Shown before the plugin is loaded, which might take text.
show wordcount.cpp own-text-in-colour 2
show sensor.bin own-hex
show project own-folder-card 2
# A program and a font as cards of their facts: Glintbox itself, and a font drawn by itself.
order "highlight $(winpath "$PWD/$BUILD/src/app/Glintbox.exe")"; shot own-program-card 2
order "highlight $(winpath /usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf)"
shot own-font-card 2
# A film as the card of its facts (streams, tags, chapters), its cover drawn beside them.
order "highlight $(winpath "$PWD/$BUILD/tests/media/files/movie.mkv")"; shot own-media-card 2
# An archive lists what it holds; a gzipped log shows its text.
show wordcount-1.0.zip own-archive-listing 2
show server.log.gz own-log-gz-text 2
# Ctrl+L, the plugin's path typed into the dialog, Enter: the plugin is given no file until
# the next highlight.
user open-plugin-dialog "$(winpath "$BUILD/tools/demo/TextView.wlx64")"
shot load-plugin-dialog
user confirm-dialog
shot plugin-loaded
show notes.txt lister-plugin
show report.gbfile preview-handler-again
# The plugin declines what is not text: the picture shows as before.
show sunset.png picture-while-plugin-loaded
# Nor does it take source code: Glintbox's own text view shows it.
show wordcount.cpp own-text-while-plugin-loaded
show broken.png broken-picture
show crash.gbfaultinit viewer-fails 2
show notes.txt lister-plugin-again
order "command F"; shot full-screen-on
order "command F"; shot full-screen-off
order "command I"; shot image-info
show sunset.png highlight-again
order "command M"; shot minimised
order "command M"; shot restored
order "command s"; shot closed 2
if kill -0 "$GLINTBOX_WINE_PID" 2>/dev/null; then
  echo "Glintbox did not close on the remote command 's'" >&2
  exit 1
fi
order quit || true
echo "Screenshots are in: $shots"
