#!/bin/sh
# wine-start.sh PREFIX
# Creates the Wine prefix PREFIX (an absolute path) on first use and starts its
# server for the length of a test run. The server and Wine's own services get
# no open stdout or stderr: a test runner reading a pipe would otherwise wait
# for them to exit. End them with wine-stop.sh PREFIX.
set -eu
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
quiet() { "$@" </dev/null >/dev/null 2>&1; }

# A prefix made while only 64-bit Wine was installed has no syswow64, and once
# 32-bit Wine is there every program in it fails to load kernel32: make it anew.
wine32_installed() { dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; }
if [ -f "$WINEPREFIX/.tarn-ready" ] && [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ] && wine32_installed; then
  echo "wine-start: $WINEPREFIX was made without 32-bit Wine; making it anew" >&2
  quiet wineserver -k || true
  rm -rf "$WINEPREFIX"
fi
if [ ! -f "$WINEPREFIX/.tarn-ready" ]; then
  mkdir -p "$WINEPREFIX"
  quiet wineboot -i
  # No sound card: an empty audio driver keeps device enumeration quiet.
  quiet wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f
  # Wine draws window frames itself, so closing a window is instant without a window manager.
  quiet wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
  quiet wineserver -k || true
  touch "$WINEPREFIX/.tarn-ready"
fi
quiet wineserver -p || true
quiet wine cmd /c exit
