#!/bin/sh
# moved_module_test.sh SHARED PRIVATE MODULE HOST WORK
# Tarn.ax registered from a file that is then removed, or replaced by one that
# is no module: the host names the registered file and what became of it,
# with the status after the words, exits with 1 and writes nothing. Runs in
# PRIVATE, a copy of the ready prefix SHARED.
set -eu
shared=$1
prefix=$2
module=$3
host=$4
work=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
private="$root/tests/module/private_prefix.sh"
. "$root/tests/host/host_shell.sh"
trap '"$private" stop "$prefix"' EXIT INT TERM
rm -rf "$work"
mkdir -p "$work"
"$private" start "$shared" "$prefix"
write_silence_wav "$work/in.wav"
cp "$module" "$work/Moved.ax"
"$root/scripts/wine-register.sh" "$prefix" "$work/Moved.ax"
registered="'Z:$(echo "$work/Moved.ax" | tr / '\\')'"
failures=0

# expect WHAT: the host fails with WHAT after the step, and a status in words.
expect() {
  status=0
  "$root/scripts/wine-run.sh" "$prefix" "$host" "$work/in.wav" "$work/out.wav" --boost 2 \
    >"$work/out.txt" 2>"$work/err.txt" || status=$?
  cat "$work/err.txt"
  [ "$status" -eq 1 ] || { echo "FAIL: exit status $status, expected 1"; failures=$((failures + 1)); }
  step="tarn_host: cannot create Tarn.ax's filter (CLSID_Ctarn) from the registry: the registered module $registered"
  grep -qxE "$(printf '%s' "$step $1: " | sed 's/[][\.*^$()|+?{}]/\\&/g')[A-Za-z].* \(0x[0-9A-F]{8}\)" "$work/err.txt" ||
    { echo "FAIL: expected '$step $1: WORDS (0x........)'"; failures=$((failures + 1)); }
  [ ! -e "$work/out.wav" ] || { echo "FAIL: an output was written"; failures=$((failures + 1)); }
}

rm "$work/Moved.ax"
expect "is missing"
printf 'MZ, but no module' >"$work/Moved.ax"
expect "did not give the filter"
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
