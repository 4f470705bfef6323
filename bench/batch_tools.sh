#!/usr/bin/env bash
# batch_tools.sh: times a batch of eight ten-minute files through
# `tarn boost IN... -o DIR` (one worker per core) against tarn run on them
# one after another, and against plain loops of sox and ffmpeg over the same
# files (for f in ...; do sox ...; done), and checks that the batch writes
# the very bytes the one-at-a-time runs write.
#
# The files (tarn_clip, 44.1 kHz): four 16-bit stereo, two float stereo and
# two 16-bit 6-channel, boosted by 2.5 (sox: +7.96 dB, ffmpeg: volume and
# alimiter, one thread, as in compare_tools.sh). Inputs and outputs live in
# a tmpfs folder. Each round runs every form once, in an order that rotates
# from round to round; the medians of the wall times and of the per-round
# ratios are printed.
#
# Environment:
#   ROUNDS        rounds (default 3)
#   SECONDS_LONG  the files' length in seconds (default 600)
#   TARN_BUILD    the native build (default build/native)
#   TMPFS         the tmpfs folder for the files (default /dev/shm)
set -eu
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
rounds=${ROUNDS:-3}
seconds=${SECONDS_LONG:-600}
boost=2.5
boost_db=7.96   # 20 log10(2.5)

bench_tools
bench_workdir batch
mkdir "$work/in" "$work/batch" "$work/alone" "$work/sox" "$work/ffmpeg"

# name, tarn_clip options, ffmpeg's output codec
files=(
  "s16-a|--format s16 --channels 2|pcm_s16le"
  "s16-b|--format s16 --channels 2 --rate 48000|pcm_s16le"
  "s16-c|--format s16 --channels 2|pcm_s16le"
  "s16-d|--format s16 --channels 2 --rate 48000|pcm_s16le"
  "f32-a|--format f32 --channels 2|pcm_f32le"
  "f32-b|--format f32 --channels 2 --rate 48000|pcm_f32le"
  "s16-6ch-a|--format s16 --channels 6|pcm_s16le"
  "s16-6ch-b|--format s16 --channels 6 --rate 48000|pcm_s16le"
)
inputs=()
for f in "${files[@]}"; do
  IFS='|' read -r name options _ <<<"$f"
  # shellcheck disable=SC2086
  "$clip" "$work/in/$name.wav" --seconds "$seconds" $options
  inputs+=("$work/in/$name.wav")
done

run_form() {  # form
  case $1 in
  batch) "$tarn" boost "${inputs[@]}" -o "$work/batch" --boost $boost --quiet ;;
  alone) for f in "${inputs[@]}"; do "$tarn" boost "$f" "$work/alone/${f##*/}" --boost $boost --quiet; done ;;
  sox) for f in "${inputs[@]}"; do sox -D -V1 "$f" "$work/sox/${f##*/}" gain -l $boost_db; done ;;
  ffmpeg)
    for entry in "${files[@]}"; do
      IFS='|' read -r name _ codec <<<"$entry"
      ffmpeg -threads 1 -nostdin -v error -y -i "$work/in/$name.wav" -af "volume=$boost,alimiter" -c:a "$codec" \
        "$work/ffmpeg/$name.wav"
    done ;;
  esac
}

forms=(batch alone sox ffmpeg)
times=$work/times.txt
: >"$times"
for ((round = 0; round < rounds; round++)); do
  for ((i = 0; i < ${#forms[@]}; i++)); do
    form=${forms[(i + round) % ${#forms[@]}]}
    start=$(date +%s%N)
    run_form "$form"
    end=$(date +%s%N)
    echo "$round $form $(((end - start) / 1000000))" >>"$times"
  done
done

for f in "${inputs[@]}"; do
  cmp -s "$work/batch/${f##*/}" "$work/alone/${f##*/}" || { echo "batch_tools: ${f##*/} differs" >&2; exit 1; }
done

echo "== ${#inputs[@]} files of ${seconds} s, $rounds rounds, $(nproc) cores; batch outputs identical to one-at-a-time"
awk '
  { t[$2, $1] = $3 / 1000; if ($1 + 1 > n) n = $1 + 1 }
  function median(form, ratio_of,   i, j, x, v) {
    for (i = 1; i <= n; i++) {
      x = ratio_of == "" ? t[form, i - 1] : t[form, i - 1] / t[ratio_of, i - 1]
      for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]
      v[j + 1] = x
    }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  END {
    split("batch alone sox ffmpeg", order, " ")
    for (i = 1; i <= 4; i++) printf "%-8s median wall %8.3f s\n", order[i], median(order[i], "")
    for (i = 2; i <= 4; i++) printf "%-8s / batch: %6.2fx\n", order[i], median(order[i], "batch")
  }' "$times"
