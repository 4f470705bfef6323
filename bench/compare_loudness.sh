#!/usr/bin/env bash
# compare_loudness.sh: times `tarn boost --target-lufs` (a measuring pass,
# then the boost pass that measures its output) against ffmpeg's loudnorm,
# two-pass (measure, then a linear gain) and one-pass (its dynamic mode), and
# sox's --norm (a peak-normalising pass before the gain), on the same
# ten-minute files, and prints each tool's median time, its ratio to tarn and
# the integrated loudness of what it wrote (ffmpeg's ebur128 filter).
#
# Files (tarn_clip, 44.1 kHz music with dynamics): 16-bit stereo and 16-bit
# 6-channel, in a tmpfs folder (/dev/shm unless TMPFS names another). Rounds
# interleave the tools in a rotating order, as compare_tools.sh does.
#
# Environment:
#   ROUNDS        rounds (default 5)
#   SECONDS_LONG  length of each file in seconds (default 600)
#   TARGET        the loudness aimed at, in LUFS (default -16)
#   TARN_BUILD    a native build folder (default build/native)
#   TMPFS         the tmpfs folder for the files (default /dev/shm)
set -eu
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
rounds=${ROUNDS:-5}
seconds=${SECONDS_LONG:-600}
target=${TARGET:--16}
true_peak=-1   # loudnorm's ceiling, and sox's peak

bench_tools
bench_workdir loudness

files=(
  "s16-stereo|--format s16 --channels 2"
  "s16-6ch|--format s16 --channels 6"
)
tools=(tarn loudnorm2 loudnorm1 sox)

for f in "${files[@]}"; do
  IFS='|' read -r name options <<<"$f"
  # shellcheck disable=SC2086
  "$clip" "$work/$name.wav" --seconds "$seconds" $options
done

# loudnorm's first pass gives the figures its second pass takes.
loudnorm_two_pass() {  # input output
  local json
  json=$(ffmpeg -threads 1 -nostdin -hide_banner -i "$1" \
    -af "loudnorm=I=$target:TP=$true_peak:print_format=json" -f null - 2>&1 | sed -n '/^{/,/^}/p')
  field() { echo "$json" | sed -n "s/.*\"$1\" : \"\\([^\"]*\\)\".*/\\1/p"; }
  ffmpeg -threads 1 -nostdin -v error -y -i "$1" -af "loudnorm=I=$target:TP=$true_peak:linear=true:measured_I=$(field input_i):measured_TP=$(field input_tp):measured_LRA=$(field input_lra):measured_thresh=$(field input_thresh):offset=$(field target_offset)" \
    -ar 44100 -c:a pcm_s16le "$2"
}

run_tool() {  # tool input output
  case $1 in
  tarn) "$tarn" boost "$2" "$3" --target-lufs "$target" ;;
  loudnorm2) loudnorm_two_pass "$2" "$3" ;;
  loudnorm1) ffmpeg -threads 1 -nostdin -v error -y -i "$2" -af "loudnorm=I=$target:TP=$true_peak" -ar 44100 \
    -c:a pcm_s16le "$3" ;;
  sox) sox -D -V1 --norm=$true_peak "$2" "$3" ;;
  esac
}

integrated() {
  ffmpeg -nostats -hide_banner -i "$1" -af ebur128 -f null - 2>&1 | sed -n '/Summary/,$p' |
    sed -n 's/^ *I: *\(-*[0-9.]*\) LUFS/\1/p'
}

runs=$work/runs.txt
: >"$runs"
echo "compare_loudness: $rounds rounds on $(nproc) cores, target $target LUFS; load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((r = 0; r < rounds; r++)); do
  for f in "${files[@]}"; do
    IFS='|' read -r name _ <<<"$f"
    n=${#tools[@]}
    for ((k = 0; k < n; k++)); do
      tool=${tools[$(((k + r) % n))]}
      out=$work/$name-$tool.wav
      rm -f "$out"
      t0=$EPOCHREALTIME
      run_tool "$tool" "$work/$name.wav" "$out" >/dev/null 2>"$work/err" ||
        { echo "compare_loudness: $tool failed on $name: $(cat "$work/err")" >&2; exit 1; }
      t1=$EPOCHREALTIME
      echo "$r $name $tool $t0 $t1" | awk '{ printf "%s %s %s %.6f\n", $1, $2, $3, $5 - $4 }' >>"$runs"
    done
  done
  echo "compare_loudness: round $((r + 1)) of $rounds done" >&2
done

for f in "${files[@]}"; do
  IFS='|' read -r name _ <<<"$f"
  lufs="input=$(integrated "$work/$name.wav")"
  for tool in "${tools[@]}"; do lufs="$lufs $tool=$(integrated "$work/$name-$tool.wav")"; done
  awk -v file="$name" -v seconds="$seconds" -v rounds="$rounds" -v lufs="$lufs" '
    function median(list, n,    i, j, t) {
      for (i = 2; i <= n; i++) { t = list[i]; for (j = i - 1; j >= 1 && list[j] > t; j--) list[j + 1] = list[j]; list[j + 1] = t }
      return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    function tool_median(tool,    i, v) { for (i = 0; i < rounds; i++) v[i + 1] = wall[i, tool]; return median(v, rounds) }
    function ratio_median(a,    i, v) { for (i = 0; i < rounds; i++) v[i + 1] = wall[i, a] / wall[i, "tarn"]; return median(v, rounds) }
    $2 == file { wall[$1, $3] = $4 }
    END {
      n = split(lufs, pairs, " ")
      for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); loud[kv[1]] = kv[2] }
      printf "%s: %d s, input %s LUFS; median of %d rounds\n", file, seconds, loud["input"], rounds
      printf "  %-10s %9s %12s %10s %12s\n", "tool", "wall s", "x real time", "/ tarn", "output LUFS"
      split("tarn loudnorm2 loudnorm1 sox", order, " ")
      for (k = 1; k <= 4; k++) {
        w = tool_median(order[k])
        printf "  %-10s %9.3f %12.1f %10.2f %12s\n", order[k], w, seconds / w, ratio_median(order[k]), loud[order[k]]
      }
    }' "$runs"
done
