#!/bin/sh
# wine-system.sh PREFIX BITS PROGRAM [ARGS...]
# Runs one of Wine's own programs (regsvr32, reg, ...) of the given bitness, 64
# or 32, in the Wine prefix PREFIX. The 64-bit program works on the 64-bit
# registry view, the 32-bit one (from syswow64) on the 32-bit view. Debian's
# `wine` starts the 32-bit programs whenever 32-bit Wine is installed, so the
# 64-bit ones are started through the 64-bit loader.
set -eu
[ $# -ge 3 ] || { echo "usage: wine-system.sh PREFIX 64|32 PROGRAM [ARGS...]" >&2; exit 2; }
prefix=$1
bits=$2
program=$3
shift 3
case "$bits" in
64) TARN_WINE=$(command -v wine64 || echo /usr/lib/wine/wine64) ;;
32) TARN_WINE=wine program="C:\\windows\\syswow64\\$program.exe" ;;
*)
  echo "wine-system.sh: BITS is 64 or 32, not '$bits'" >&2
  exit 2
  ;;
esac
export TARN_WINE
exec "$(dirname "$0")/wine-run.sh" "$prefix" "$program" "$@"
