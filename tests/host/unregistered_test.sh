#!/bin/sh
# unregistered_test.sh PREFIX HOST WORK
# In a prefix where Tarn.ax is not registered, the host must say so and exit
# with 1, writing nothing.
set -eu
. "$(dirname "$0")/host_shell.sh"
take_arguments "$@"
write_silence_wav "$work/in.wav"
status=0
"$(dirname "$0")/../../scripts/wine-run.sh" "$prefix" "$host" "$work/in.wav" "$work/out.wav" --boost 2 \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
cat "$work/err.txt"
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, expected 1"; exit 1; }
grep -qxF "$unregistered" "$work/err.txt" || { echo "FAIL: no word of the missing registration"; exit 1; }
[ ! -e "$work/out.wav" ] || { echo "FAIL: an output was written"; exit 1; }
[ "$(ls -A "$work" | wc -l)" -eq 3 ] || { echo "FAIL: files were left behind:"; ls -A "$work"; exit 1; }
echo "PASS"
