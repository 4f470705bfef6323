#!/bin/sh
# main_command_test.sh: runs the README's main command as a new user would.
# First its refusals, which come before any build: bad command lines, inputs
# of formats the filter cannot process, outputs it cannot write; each is one
# line of error with the right exit status, and nothing is written. Then the
# command itself, with no arguments on its built-in clip and on a file of the
# user's (a name with a space, another boost), then on a missing file. Checks
# the exit statuses, that the output and the plot exist, that both the 64-bit
# and the 32-bit Tarn.ax boosted it in the graph and both TarnMF.dll in the
# Media Session, and that it reports identical bytes from all four.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-main.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
failures=0
. "$root/tests/host/host_shell.sh"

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

# expect_both_modules LOG: each Tarn.ax and each TarnMF.dll was the
# registered module of one run, and all gave the native tool's bytes.
expect_both_modules() {
  for module in module/Tarn.ax mf/module/TarnMF.dll; do
    for build in windows windows32; do
      expect_line "$1" "module: Z:$(echo "$root/build/$build/$module" | tr / '\\')"
    done
  done
  grep -q '^session_s: ' "$1" || fail "no run through the Media Session"
  grep -q '^== identical: .* as the 64-bit and the 32-bit Tarn.ax in the graph and TarnMF.dll in the Media Session$' \
    "$1" || fail "no word of identical bytes from all four modules"
}

run_main() {
  log=$1
  shift
  status=0
  (cd "$work" && "$root/scripts/main.sh" "$@") >"$log" 2>&1 || status=$?
  sed 's/^/  | /' "$log"
  return "$status"
}

# A listing of every file under the test's folder, with its bytes.
listing() { (cd "$work" && find . ! -name refused.txt -exec cksum {} + 2>&1 | sort); }

# refused STATUS TEXT ARGS...: main.sh, run in the test's folder with ARGS,
# exits with STATUS, says TEXT in its first line of error (and, for a bad
# command line, where help is in a second), builds nothing and writes nothing.
refused() {
  want_status=$1
  text=$2
  shift 2
  before=$(listing)
  status=0
  (cd "$work" && "$root/scripts/main.sh" "$@") >"$work/refused.txt" 2>&1 || status=$?
  after=$(listing)
  lines=1
  [ "$want_status" -ne 2 ] || lines=2
  what="scripts/main.sh $*"
  [ "$status" -eq "$want_status" ] || fail "$what exited with $status, not $want_status"
  [ "$(wc -l <"$work/refused.txt")" -eq "$lines" ] || fail "$what said more or less than $lines line(s)"
  [ "$(head -n 1 "$work/refused.txt")" = "main.sh: $text" ] || fail "$what did not say 'main.sh: $text'"
  [ "$want_status" -ne 2 ] || [ "$(tail -n 1 "$work/refused.txt")" = "try 'scripts/main.sh --help'" ] ||
    fail "$what gave no hint of --help"
  [ "$before" = "$after" ] || fail "$what wrote or changed files"
  sed 's/^/  | /' "$work/refused.txt"
}

echo "-- bad command lines: status 2, nothing built"
write_wav "$work/song.wav" 1 2 44100 16
refused 2 "unknown option '--bost'" song.wav --bost 3
refused 2 "unknown option '-b'" -b 3 song.wav
refused 2 "one input and one output at most; 'c.wav' is a third file" song.wav b.wav c.wav
refused 2 "--boost needs a value" song.wav --boost
refused 2 "--boost needs a value" song.wav --boost=
refused 2 "--boost 'loud' is not a number" song.wav --boost loud
refused 2 "--boost '0x10' is not a number" song.wav --boost 0x10
refused 2 "--boost 'inf' is not a number" song.wav --boost inf
refused 2 "--boost '-1' is negative; the factor is 0 or more" song.wav --boost -1
refused 2 "--boost '1048576' is too large; the factor must stay below 1048576" song.wav --boost 1048576
refused 2 "--boost '1e9' is too large; the factor must stay below 1048576" song.wav --boost=1e9

echo "-- inputs the filter cannot process: status 1, nothing built"
printf 'fLaC\0\0\0\42' >"$work/song.flac"
: >"$work/empty.wav"
write_wav "$work/24-bit.wav" 1 2 44100 24
write_wav "$work/32-bit-int.wav" 1 2 44100 32
write_wav "$work/16-bit-float.wav" 3 2 44100 16
write_wav "$work/adpcm.wav" 2 2 44100 4
write_wav "$work/ext-other.wav" 65534 2 44100 16 64 64 0
write_wav "$work/ext-24-bit.wav" 65534 2 44100 24 64 64 1
write_wav "$work/12-channels.wav" 1 12 44100 16
write_wav "$work/no-channels.wav" 1 0 44100 16
write_wav "$work/384k.wav" 1 2 384000 16
write_wav "$work/truncated.wav" 1 2 44100 16 64 6400
head -c 36 "$work/song.wav" >"$work/no-data.wav"
takes="the filter takes 8-bit or 16-bit PCM or 32-bit float"
refused 1 "'song.flac' is not a RIFF/WAVE file" song.flac
refused 1 "'empty.wav' is not a RIFF/WAVE file" empty.wav
refused 1 "'24-bit.wav' holds 24-bit PCM samples; $takes" 24-bit.wav
refused 1 "'32-bit-int.wav' holds 32-bit PCM samples; $takes" 32-bit-int.wav
refused 1 "'16-bit-float.wav' holds 16-bit float samples; $takes" 16-bit-float.wav
refused 1 "'adpcm.wav' holds neither PCM nor float samples; $takes" adpcm.wav
refused 1 "'ext-other.wav' holds neither PCM nor float samples; $takes" ext-other.wav
refused 1 "'ext-24-bit.wav' holds 24-bit PCM samples; $takes" ext-24-bit.wav
refused 1 "'12-channels.wav' has 12 channels; the filter takes 1 to 11" 12-channels.wav
refused 1 "'no-channels.wav' has 0 channels; the filter takes 1 to 11" no-channels.wav
refused 1 "'384k.wav' runs at 384000 Hz; the filter takes up to 192000 Hz" 384k.wav
refused 1 "'truncated.wav' is truncated: its data chunk ends past the end of the file" truncated.wav
refused 1 "'no-data.wav' has no data chunk" no-data.wav

echo "-- outputs it cannot write: status 1, nothing built, an existing output untouched"
echo "the user's own" >"$work/kept.wav"
refused 1 "'24-bit.wav' holds 24-bit PCM samples; $takes" 24-bit.wav kept.wav
[ "$(cat "$work/kept.wav")" = "the user's own" ] || fail "a refused run changed an existing output"
root_had=$(ls -d /x.wav /x.png 2>/dev/null || true)
refused 1 "no folder for 'nodir/x.wav'" song.wav nodir/x.wav
[ "$(ls -d /x.wav /x.png 2>/dev/null || true)" = "$root_had" ] || fail "an output went to the root of the file system"
refused 1 "the output must be another file than the input" song.wav ./song.wav
mkdir "$work/folder.wav"
refused 1 "'$work/folder.wav' is a folder" song.wav folder.wav
rmdir "$work/folder.wav"

# An input named like the plot of its output is refused after its format
# was checked: so a file of each format the filter takes gets past the check.
echo "-- inputs of every format the filter takes pass the format check"
for form in "8-bit 1 2 44100 8" "16-bit 1 2 44100 16" "float 3 2 44100 32" "mono 1 1 8000 16" \
  "11-channels 1 11 48000 16" "192k 3 2 192000 32" "ext-16-bit 65534 6 48000 16 64 64 1" \
  "ext-float 65534 2 96000 32 64 64 3"; do
  # shellcheck disable=SC2086
  set -- $form
  name=$1
  shift
  write_wav "$work/$name.png" "$@"
  refused 1 "the plot '$work/$name.png' would overwrite the input" "$name.png" "$name.wav"
  rm -f "$work/$name.png"
done
rm -f "$work"/*.wav "$work"/*.flac "$work/refused.txt"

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
