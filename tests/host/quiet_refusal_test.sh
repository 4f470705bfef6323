#!/bin/sh
# quiet_refusal_test.sh PREFIX HOST WORK
# Integer and float samples the filter cannot take are refused before a
# graph is built: floats of no width a file may hold by the container check
# that tarn uses too, the rest by the filter's own rule. Wine's WAVE parser
# cannot read floats of 8, 16 or 24 bits,
# and when it fails its GStreamer back end writes CRITICAL lines to the Unix
# standard error the Wine process inherited: so the whole standard error of
# the host, run as a user runs it, must be its one line. PREFIX has Tarn.ax
# registered.
set -eu
. "$(dirname "$0")/host_shell.sh"
take_arguments "$@"
failures=0
takes="Tarn.ax takes 8-bit and 16-bit PCM and 32-bit float, 1 to 11 channels"

# refused NAME WHY WRITE_WAV_ARGS...: the host refuses NAME.wav, made by
# write_wav, with exit status 1 and the one line that names it and says WHY.
refused() {
  name=$1
  why=$2
  shift 2
  write_wav "$work/$name.wav" "$@"
  status=0
  "$(dirname "$0")/../../scripts/wine-run.sh" "$prefix" "$host" "$work/$name.wav" "$work/out.wav" --boost 2 \
    >"$work/out.txt" 2>"$work/err.txt" || status=$?
  sed 's/^/  | /' "$work/err.txt"
  expected="tarn_host: '$work/$name.wav' $why"
  if [ "$status" -ne 1 ] || [ "$(cat "$work/err.txt")" != "$expected" ] || [ -e "$work/out.wav" ]; then
    echo "FAIL: $name: status $status, expected 1 and only the line '$expected', and no output"
    failures=$((failures + 1))
  fi
}

no_float() { echo "is unreadable: its format chunk gives float samples of $1 bits, where floats have 32 or 64"; }
refused 16-bit-float "$(no_float 16)" 3 2 44100 16
refused 24-bit-float "$(no_float 24)" 65534 2 44100 24 60 60 3
refused 8-bit-float "$(no_float 8)" 3 1 8000 8
refused 24-bit-pcm "holds 24-bit PCM, 2 channels, 44100 Hz; $takes" 1 2 44100 24 60
refused 12-channels "holds 16-bit PCM, 12 channels, 48000 Hz; $takes" 1 12 48000 16 96

[ "$failures" -eq 0 ] || exit 1
rm -rf "$work"
echo "PASS"
