# Shared by the demo and the benchmarks: a Wine session of their own in the build tree, a
# host stand-in fed through a FIFO, and Glintbox beside it. Source it; set BUILD first.
# shellcheck shell=bash

session_start() {
  local name=$1
  export GLINTBOX_WINE_STATE="$PWD/$BUILD/wine-$name"
  cmake/wine-run.sh --start
  export WINEPREFIX="$GLINTBOX_WINE_STATE/prefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  [ -n "${DISPLAY:-}" ] || export DISPLAY=$(cat "$GLINTBOX_WINE_STATE/session-display")
  WORK="$PWD/$BUILD/$name"
  rm -rf "$WORK/host"
  mkdir -p "$WORK/host"
}

session_stop() {
  exec 7>&- 2>/dev/null || true
  cmake/wine-run.sh --stop
}

# Starts a copy of the stand-in (its zbar.dat lives beside it) and waits for "ready".
host_start() {
  cp "$BUILD/tools/hoststandin/HostStandIn.exe" "$WORK/host/"
  rm -f "$WORK/orders" "$WORK/host.log"
  mkfifo "$WORK/orders"
  wine "$WORK/host/HostStandIn.exe" /Title:ZTreeWin <"$WORK/orders" >"$WORK/host.log" 2>&1 &
  exec 7>"$WORK/orders"
  wait_for_line '^ready' 30 || { cat "$WORK/host.log"; echo "host stand-in did not start" >&2; return 1; }
}

# Sends one order and waits for its answer line.
ANSWERS=1
order() {
  printf '%s\n' "$1" >&7
  ANSWERS=$((ANSWERS + 1))
  local i
  for i in $(seq 1 300); do
    [ "$(grep -c . "$WORK/host.log")" -ge "$ANSWERS" ] && return 0
    sleep 0.05
  done
  echo "no answer to: $1" >&2
  return 1
}

wait_for_line() {
  local pattern=$1 seconds=$2 i
  for i in $(seq 1 $((seconds * 20))); do
    grep -q "$pattern" "$WORK/host.log" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# Runs a copy in the session's own folder, so that its process can be told from others.
glintbox_start() {
  mkdir -p "$WORK/app"
  cp "$BUILD/src/app/Glintbox.exe" "$WORK/app/"
  wine "$WORK/app/Glintbox.exe" >"$WORK/glintbox.log" 2>&1 &
  GLINTBOX_WINE_PID=$!
}

# The Linux pid of a Windows program started by its absolute path: Wine runs it as a
# process of its own whose command line is that path.
unix_pid_of() {
  local p
  # Other processes of the same program file (Glintbox's watcher) do not match.
  for p in $(pgrep -f "$(basename "$1")"); do
    if tr '\0' '\n' </proc/"$p"/cmdline 2>/dev/null | grep -qxF "$1"; then echo "$p"; fi
  done | tail -1
}

glintbox_unix_pid() { unix_pid_of "$WORK/app/Glintbox.exe"; }

# A Linux path as Wine sees it (drive Z: is the root).
winpath() { winepath -w "$1" 2>/dev/null; }
