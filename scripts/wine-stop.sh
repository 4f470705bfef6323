#!/bin/sh
# wine-stop.sh PREFIX: ends the server of the Wine prefix PREFIX and every Wine process in it.
[ -d "$1" ] || exit 0
WINEPREFIX="$1" wineserver -k </dev/null >/dev/null 2>&1 || true
