#!/usr/bin/env bash
# compare_pipes.sh: times tarn in pipes and on 24-bit files against sox and
# ffmpeg, and prints the median per-round ratio of each to tarn (above 1:
# tarn is faster).
#
#   pipe:    cat in.wav | tarn boost - - --boost 2.5 | cat
#            cat in.wav | sox -t wav - -t wav - gain -l 7.96 | cat
#   chain:   the same behind ffmpeg -i in.wav -f wav - (a stream of unknown
#            length), as a user's pipeline runs
#   24-bit:  tarn boost in24.wav out.wav --boost 2.5 (the float path) against
#            sox gain -l 7.96 and ffmpeg -af volume=2.5,alimiter
#
# A ten-minute 44.1 kHz stereo tone with a swell and noise, 16-bit and 24-bit,
# written by ffmpeg into a tmpfs folder. Environment: ROUNDS (default 5),
# SECONDS_LONG (600), TARN_BUILD (build/native), TMPFS (/dev/shm).
set -eu
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
rounds=${ROUNDS:-5}
seconds=${SECONDS_LONG:-600}
bench_tools
bench_workdir pipes
source="aevalsrc=0.9*sin(2*PI*440*t)*sin(PI*t/7)+0.05*random(0):s=44100:d=$seconds"
ffmpeg -v error -nostdin -f lavfi -i "$source" -ac 2 -c:a pcm_s16le -y "$work/in16.wav"
ffmpeg -v error -nostdin -i "$work/in16.wav" -c:a pcm_s24le -y "$work/in24.wav"

declare -A run=(
  [pipe_tarn]="cat $work/in16.wav | $tarn boost - - --boost 2.5 2>/dev/null | cat >/dev/null"
  [pipe_sox]="cat $work/in16.wav | sox -D -V1 -t wav - -t wav - gain -l 7.96 | cat >/dev/null"
  [chain_tarn]="ffmpeg -v error -nostdin -i $work/in16.wav -f wav - | $tarn boost - - --boost 2.5 2>/dev/null | cat >/dev/null"
  [chain_sox]="ffmpeg -v error -nostdin -i $work/in16.wav -f wav - | sox -D -V1 -t wav - -t wav - gain -l 7.96 | cat >/dev/null"
  [s24_tarn]="$tarn boost $work/in24.wav $work/out.wav --boost 2.5 >/dev/null"
  [s24_sox]="sox -D -V1 $work/in24.wav $work/out.wav gain -l 7.96"
  [s24_ffmpeg]="ffmpeg -threads 1 -v error -nostdin -y -i $work/in24.wav -af volume=2.5,alimiter -c:a pcm_s24le $work/out.wav"
)
milliseconds() { local s e; s=$(date +%s%N); bash -c "set -o pipefail; $1"; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
declare -A ratios
for ((r = 1; r <= rounds; r++)); do
  declare -A ms=()
  for name in "${!run[@]}"; do ms[$name]=$(milliseconds "${run[$name]}"); rm -f "$work/out.wav"; done
  for pair in pipe_sox:pipe_tarn chain_sox:chain_tarn s24_sox:s24_tarn s24_ffmpeg:s24_tarn; do
    other=${pair%%:*} own=${pair##*:}
    ratios[$other]+="$(awk -v a="${ms[$other]}" -v b="${ms[$own]}" 'BEGIN { printf "%.3f", a / b }') "
  done
  echo "round $r (ms): $(for n in $(printf '%s\n' "${!ms[@]}" | sort); do printf '%s %s  ' "$n" "${ms[$n]}"; done)"
done
for other in pipe_sox chain_sox s24_sox s24_ffmpeg; do
  printf '%s / tarn: %s (median of %d rounds)\n' "$other" \
    "$(tr ' ' '\n' <<<"${ratios[$other]}" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" "$rounds"
done
