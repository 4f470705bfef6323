#!/bin/bash
# run_page_window_test.sh BASE_PREFIX HOST OUT_DIR [PREFIX]
# Runs the page window host HOST (a Windows program) on an X display of its
# own and does for it, with real X input, what it asks for (screen_driver.h
# lists the requests). Screenshots go to OUT_DIR as PNG files.
#
# A Wine prefix's desktop process takes the X display of the process that
# starts it, and every window of the prefix goes there: in the shared test
# prefix a headless process may already have started it. So the host runs in
# a copy of BASE_PREFIX (made once, in OUT_DIR) with a server of its own, or
# in PREFIX, a ready prefix that no other test uses.
# Xvfb, that server and the host end with this script, on failure too.
set -u
set -f

BASE_PREFIX=$1
HOST=$2
OUT_DIR=$3
PREFIX=${4:-$OUT_DIR/wineprefix-window}
SCRIPTS=$(cd "$(dirname "$0")/../../scripts" && pwd)
HOST_SILENCE_S=60   # the host ends itself well before this
HOST_EXIT_S=10

XVFB_PID=
HOST_PID=
DISPLAY_FILE=$(mktemp)

say() { printf 'page window: %s\n' "$*" >&2; }

cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null
  "$SCRIPTS/wine-stop.sh" "$PREFIX"
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  rm -f "$DISPLAY_FILE"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -r 3>"$DISPLAY_FILE" </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -s "$DISPLAY_FILE" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { say "Xvfb did not start"; return 1; }
    sleep 0.05
  done
  [ -s "$DISPLAY_FILE" ] || { say "Xvfb gave no display"; return 1; }
  export DISPLAY=:$(head -n1 "$DISPLAY_FILE")
}

prepare_prefix() {
  if [ ! -f "$PREFIX/.tarn-ready" ]; then
    [ -f "$BASE_PREFIX/.tarn-ready" ] || { say "no ready Wine prefix at $BASE_PREFIX"; return 1; }
    rm -rf "$PREFIX"
    cp -a "$BASE_PREFIX" "$PREFIX" || return 1
  fi
  # Its server and services start on this display, holding none of the host's pipes.
  "$SCRIPTS/wine-start.sh" "$PREFIX"
}

# The answer to one request, on stdout: "ok" or "fail <why>".
focus_window() {
  local title=$1 window= i
  for i in $(seq 50); do
    window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "fail no window '$title'"; return; }
  if timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1; then echo ok; else echo "fail focus"; fi
}

screenshot() {
  local png=$OUT_DIR/$1.png
  if timeout 10 import -window root -crop "${4}x${5}+${2}+${3}" +repage "$png" 2>/dev/null; then
    say "screenshot: $png"
    echo ok
  else
    echo "fail import"
  fi
}

serve() {
  set -- $1
  case $1 in
    xdotool)
      shift
      if timeout 5 xdotool "$@" >/dev/null 2>&1; then echo ok; else echo "fail xdotool $*"; fi ;;
    focus) shift; focus_window "$*" ;;
    shot) screenshot "$2" "$3" "$4" "$5" "$6" ;;
    *) echo "fail unknown request '$1'" ;;
  esac
}

start_display || exit 1
prepare_prefix || exit 1

coproc HOST_IO { exec "$SCRIPTS/wine-run.sh" "$PREFIX" "$HOST" 2>&1; }
HOST_PID=$HOST_IO_PID
# Copies of the pipes: bash closes the coprocess's own as soon as it ends,
# which on a slow machine comes before its last lines are read.
exec {TO_HOST}>&"${HOST_IO[1]}" {FROM_HOST}<&"${HOST_IO[0]}"

ended=no
while IFS= read -r -t "$HOST_SILENCE_S" line <&"$FROM_HOST"; do
  line=${line%$'\r'}
  case $line in
    "@@ end") ended=yes; break ;;
    "@@ "*) printf '%s\n' "$(serve "${line#@@ }")" >&"$TO_HOST" ;;
    *) printf '%s\n' "$line" ;;
  esac
done
[ "$ended" = yes ] || say "the host ended or fell silent before its last request"

eval "exec $TO_HOST>&-"
for i in $(seq $((HOST_EXIT_S * 10))); do
  kill -0 "$HOST_PID" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$HOST_PID" 2>/dev/null; then
  say "the host did not exit"
  exit 1
fi
wait "$HOST_PID"
status=$?
HOST_PID=
[ "$ended" = yes ] || exit 1
exit "$status"
