#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]
# Runs a Windows program under Wine in PREFIX. The first use creates the prefix;
# every use makes sure a wineserver is up that does not hold the caller's output
# open (a test runner reading a pipe would otherwise wait for it) and that ends
# by itself a few seconds after its last client. scripts/wine-stop.sh ends it at once.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Seconds the server outlives its last client.
linger=5

mkdir -p "$prefix"
(
  flock 9
  if [ ! -f "$prefix/.tarn-ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
    # No sound card: an empty audio driver keeps device enumeration quiet.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f </dev/null >/dev/null 2>&1
    # Wine draws window frames itself, so closing a window is instant with no window manager.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    wineserver -k </dev/null >/dev/null 2>&1 || true
    touch "$prefix/.tarn-ready"
  fi
  wineserver -p$linger </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
) 9>"$prefix.lock"

exec wine "$@"
