#!/bin/sh
# make_native_cases.sh NATIVE_BUILD CASES
# The host tests' inputs and references, made natively in CASES: a clip of
# every format the filter boosts (tarn_clip), of 1 to 11 channels in 16 bits,
# what 'tarn boost --blocks wine' makes of it (NAME.native.wav) with its
# summary (NAME.native.txt), and the
# list of names (cases.txt). Builds the two programs in NATIVE_BUILD first,
# configuring it with the native preset when it is new.
set -eu
native=$1
cases=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
boost=2.5
seconds=2

if [ ! -f "$native/build.ninja" ]; then
  (cd "$root" && cmake --preset native -B "$native" >/dev/null)
fi
cmake --build "$native" --target tarn tarn_clip >/dev/null

rm -rf "$cases"
mkdir -p "$cases"
for encoding in u8 s16 f32; do
  case $encoding in
  u8) rate=22050 ;;
  s16) rate=44100 ;;
  f32) rate=48000 ;;
  esac
  # Every channel count for 16-bit: Wine's parser takes a plain format chunk
  # of 3, 7, 9, 10 or 11 channels only as the host presents it.
  channel_counts="1 2 6"
  [ $encoding != s16 ] || channel_counts="1 2 3 4 5 6 7 8 9 10 11"
  for channels in $channel_counts; do
    for layout in plain extensible; do
      name="$encoding-${channels}ch-$layout"
      extensible=""
      [ "$layout" = plain ] || extensible=--extensible
      # shellcheck disable=SC2086
      "$native/tools/clip/tarn_clip" "$cases/$name.wav" --seconds $seconds --rate $rate --channels $channels \
        --format $encoding $extensible
      "$native/tools/tarn/tarn" boost "$cases/$name.wav" "$cases/$name.native.wav" --boost $boost --blocks wine \
        >"$cases/$name.native.txt"
      echo "$name" >>"$cases/cases.txt"
    done
  done
done
