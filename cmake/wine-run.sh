#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine for tests and the demo.
#
#   wine-run.sh PROGRAM.exe [ARGS...]   run one program; starts Wine (and Xvfb when no
#                                       display is set) unless a session is up, and stops
#                                       what it started when the program ends
#   wine-run.sh --start                 start a session that later runs share
#   wine-run.sh --stop                  stop the session: every Wine process and Xvfb
#
# The Wine prefix lives in the build tree (GLINTBOX_WINE_STATE, default: the build folder
# that holds the program, or the current folder), so nothing touches ~/.wine.
set -uo pipefail

die() { echo "wine-run: $*" >&2; exit 125; }

# The build folder (the one with CMakeCache.txt) above a start folder, if any.
build_above() {
  local d=$1
  while [ -n "$d" ] && [ "$d" != "/" ]; do
    [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return 0; }
    d=$(dirname "$d")
  done
  return 1
}

state_dir() {
  if [ -n "${GLINTBOX_WINE_STATE:-}" ]; then echo "$GLINTBOX_WINE_STATE"; return; fi
  local b
  case "${1:-}" in
    --*|"") ;;
    *) b=$(build_above "$(cd "$(dirname "$1")" 2>/dev/null && pwd)") && { echo "$b/wine"; return; } ;;
  esac
  b=$(build_above "$(pwd)") && { echo "$b/wine"; return; }
  echo "$(pwd)/wine"
}

STATE=$(state_dir "${1:-}")
mkdir -p "$STATE"
export WINEPREFIX="$STATE/prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

session_up() { alive "$STATE/wineserver.pid"; }

start_display() {
  if [ -n "${DISPLAY:-}" ]; then return; fi
  if alive "$STATE/xvfb.pid" && [ -f "$STATE/display" ]; then
    export DISPLAY=$(cat "$STATE/display"); return
  fi
  local fifo="$STATE/xvfb.fd"
  rm -f "$fifo"; mkfifo "$fifo"
  Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp -auth /dev/null 9>"$fifo" >"$STATE/xvfb.log" 2>&1 &
  echo $! >"$STATE/xvfb.pid"
  local n
  read -r -t 20 n <"$fifo" || die "Xvfb did not start (see $STATE/xvfb.log)"
  rm -f "$fifo"
  echo ":$n" >"$STATE/display"
  export DISPLAY=":$n"
}

init_prefix() {
  [ -f "$WINEPREFIX/.glintbox-ready" ] && return
  echo "wine-run: creating Wine prefix in $WINEPREFIX" >&2
  wineboot -i >/dev/null 2>&1 || die "wineboot failed"
  local reg="$STATE/settings.reg"
  # No crash dialog (it would block forever); a virtual desktop instead of a window
  # manager, so hiding windows does not stall and maximised windows stay maximised.
  printf '%s\r\n' 'REGEDIT4' '' \
    '[HKEY_CURRENT_USER\Software\Wine\WineDbg]' '"ShowCrashDialog"=dword:00000000' '' \
    '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="Default"' '' \
    '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' '"Default"="1280x800"' '' >"$reg"
  wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1 || die "regedit failed"
  "$WINESERVER" -w
  touch "$WINEPREFIX/.glintbox-ready"
}

start_session() {
  start_display
  echo "$DISPLAY" >"$STATE/session-display"
  (
    exec 9>"$STATE/prefix.lock"
    flock 9
    init_prefix
  )
  # A leftover server of this prefix would make ours exit at once.
  "$WINESERVER" -k >/dev/null 2>&1; "$WINESERVER" -w >/dev/null 2>&1
  "$WINESERVER" -f -p </dev/null >/dev/null 2>&1 &
  echo $! >"$STATE/wineserver.pid"
  # First start of the desktop and services, with output away from any caller's pipe.
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

stop_session() {
  "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1
  rm -f "$STATE/wineserver.pid" "$STATE/session-display"
  if alive "$STATE/xvfb.pid"; then kill "$(cat "$STATE/xvfb.pid")" 2>/dev/null; fi
  rm -f "$STATE/xvfb.pid" "$STATE/display"
}

case "${1:-}" in
  --start) session_up || start_session; exit 0 ;;
  --stop) stop_session; exit 0 ;;
  "") die "usage: wine-run.sh PROGRAM.exe [ARGS...] | --start | --stop" ;;
esac

own=0
if session_up; then
  [ -z "${DISPLAY:-}" ] && [ -f "$STATE/session-display" ] && export DISPLAY=$(cat "$STATE/session-display")
else
  own=1
  start_session
fi

out=$(mktemp "$STATE/out.XXXXXX")
child=0
finish() {
  [ "$child" -ne 0 ] && kill "$child" 2>/dev/null
  cat "$out" 2>/dev/null; rm -f "$out"
  [ "$own" -eq 1 ] && stop_session
}
trap 'finish; exit 124' TERM INT HUP

# Output goes to a file: Wine's services can keep a pipe open long after the program ends.
# GLINTBOX_WINE_STDIN=1 (interactive use) hands on our standard input and output instead.
if [ "${GLINTBOX_WINE_STDIN:-0}" = 1 ]; then
  wine "$@" <&0 &
else
  wine "$@" </dev/null >"$out" 2>&1 &
fi
child=$!
wait "$child"
rc=$?
child=0
trap - TERM INT HUP
finish
exit "$rc"
