#!/bin/sh
# unregistered_test.sh PREFIX HOST WORK
# In a prefix where neither Tarn.ax nor TarnMF.dll is registered, the host
# must say so, through the graph and through the Media Session, and exit with
# 1, writing nothing.
set -eu
. "$(dirname "$0")/host_shell.sh"
take_arguments "$@"
write_silence_wav "$work/in.wav"
# refused MESSAGE [OPTION]: the host, run with OPTION, says MESSAGE and writes nothing.
refused() {
  status=0
  "$(dirname "$0")/../../scripts/wine-run.sh" "$prefix" "$host" "$work/in.wav" "$work/out.wav" --boost 2 ${2:+"$2"} \
    >"$work/out.txt" 2>"$work/err.txt" || status=$?
  cat "$work/err.txt"
  [ "$status" -eq 1 ] || { echo "FAIL: exit status $status, expected 1"; exit 1; }
  grep -qxF "$1" "$work/err.txt" || { echo "FAIL: no word of the missing registration"; exit 1; }
  [ ! -e "$work/out.wav" ] || { echo "FAIL: an output was written"; exit 1; }
  [ "$(ls -A "$work" | wc -l)" -eq 3 ] || { echo "FAIL: files were left behind:"; ls -A "$work"; exit 1; }
}
refused "$unregistered"
refused "$unregistered_mf" --media-foundation
echo "PASS"
