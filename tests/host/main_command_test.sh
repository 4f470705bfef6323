#!/bin/sh
# main_command_test.sh: runs the README's main command as a new user would:
# with no arguments on its built-in clip, then on a file of the user's (a name
# with a space, another boost), then on a missing file. Checks the exit
# statuses, that the output and the plot exist, that both the 64-bit and the
# 32-bit Tarn.ax boosted it, and that it reports identical bytes from both.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-main.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect_line FILE LINE: FILE has LINE, whole.
expect_line() { grep -qxF "$2" "$1" || fail "no line '$2' in the main command's output"; }

# expect_files WAV PNG: a RIFF/WAVE file and a PNG picture.
expect_files() {
  [ "$(head -c 4 "$1" 2>/dev/null)" = RIFF ] || fail "$1 is not a WAV file"
  [ "$(od -An -c -j 1 -N 3 "$2" 2>/dev/null | tr -d ' ')" = PNG ] || fail "$2 is not a PNG picture"
}

# expect_both_modules LOG: each Tarn.ax was the registered module of one run,
# and both gave the native tool's bytes.
expect_both_modules() {
  for build in windows windows32; do
    expect_line "$1" "module: Z:$(echo "$root/build/$build/module/Tarn.ax" | tr / '\\')"
  done
  grep -q '^== identical: .* as the 64-bit and the 32-bit Tarn.ax in the graph$' "$1" ||
    fail "no word of identical bytes from both modules"
}

run_main() {
  log=$1
  shift
  status=0
  (cd "$work" && "$root/scripts/main.sh" "$@") >"$log" 2>&1 || status=$?
  sed 's/^/  | /' "$log"
  return "$status"
}

echo "-- scripts/main.sh"
if run_main "$work/default.txt"; then
  out="$root/build/main/clip-boosted.wav"
  expect_line "$work/default.txt" "boost: 2.5"
  expect_line "$work/default.txt" "block: wine"
  expect_both_modules "$work/default.txt"
  expect_line "$work/default.txt" "output: $out"
  expect_line "$work/default.txt" "plot:   $root/build/main/clip-boosted.png"
  expect_files "$out" "$root/build/main/clip-boosted.png"
else
  fail "scripts/main.sh exited with $status"
fi

echo "-- scripts/main.sh 'my song.wav' --boost 1.5"
cp "$root/build/main/clip.wav" "$work/my song.wav"
if run_main "$work/song.txt" "my song.wav" --boost 1.5; then
  expect_line "$work/song.txt" "boost: 1.5"
  expect_both_modules "$work/song.txt"
  expect_line "$work/song.txt" "output: $work/my song-boosted.wav"
  expect_files "$work/my song-boosted.wav" "$work/my song-boosted.png"
else
  fail "scripts/main.sh 'my song.wav' exited with $status"
fi

echo "-- scripts/main.sh missing.wav"
if run_main "$work/missing.txt" missing.wav; then
  fail "a missing input was taken"
else
  grep -q "cannot read 'missing.wav'" "$work/missing.txt" || fail "no word of the missing input"
  [ ! -e "$work/missing-boosted.wav" ] || fail "an output was written for a missing input"
fi

if [ "$failures" -ne 0 ]; then
  echo "== main command: $failures check(s) failed"
  exit 1
fi
echo "== main command: every check passed"
