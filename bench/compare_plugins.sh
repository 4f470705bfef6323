#!/usr/bin/env bash
# compare_plugins.sh: times Tarn's stereo LV2 plugin in ffmpeg against
# ffmpeg reading and writing alone and against two limiter plugins from
# Debian in the same host, and prints the ratios against the plugin's goals:
# within 1.25x the time of ffmpeg alone, at least 2x faster than the faster
# peer.
#
# "convert" is ffmpeg alone converting to the planar float samples every
# plugin filter takes and back, the part of a plugin's run that is the
# host's; its row is shown beside the goals, which compare with ffmpeg alone.
#
# One ten-minute 16-bit stereo 44.1 kHz file of music with dynamics
# (tarn_clip), boosted by 4 (+12.04 dB) with the ceiling at full scale:
#   tarn  boost=4 (ceiling 32766 at 16 bits; look-ahead within each block)
#   x42   x42's digital peak limiter, gain 12.04 dB, threshold 0 dB, true
#         peak off (on, it oversamples 4x); a look-ahead and release of its
#         own (about 1.3 ms lookahead, reported latency)
#   lsp   LSP's limiter, g_in 4, th 1 (0 dB), boost off, automatic level
#         regulation off; oversampling off by default; 5 ms lookahead and a
#         mode of several envelope shapes
# In ffmpeg's lv2 filter, one thread, on a tmpfs folder (/dev/shm unless
# TMPFS names another); rounds rotate the order, and each ratio is the median
# of its per-round ratios.
#
# Environment:
#   ROUNDS        rounds (default 5)
#   SECONDS_LONG  length of the file in seconds (default 600)
#   TARN_BUILD    a native build folder (default build/native; tarn_clip and
#                 the plugins are built there when missing)
set -eu
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
rounds=${ROUNDS:-5}
seconds=${SECONDS_LONG:-600}
lv2_dir=$build/plugins/lv2
goal_alone=1.25
goal_peer=2

if [ ! -x "$clip" ] || [ ! -f "$lv2_dir/tarn.lv2/manifest.ttl" ]; then
  (cd "$root" && cmake --preset native -B "$build" >/dev/null)
  cmake --build "$build" --target tarn_clip tarn_lv2
fi
"$root/scripts/setup.sh" ffmpeg x42-plugins lsp-plugins-lv2
bench_workdir plugins
export LV2_PATH=$lv2_dir:/usr/lib/lv2

"$clip" "$work/in.wav" --seconds "$seconds" --format s16 --channels 2

tools=(alone convert tarn x42 lsp)
filter() {
  case $1 in
  alone) echo anull ;;
  convert) echo 'aformat=sample_fmts=fltp' ;;
  tarn) echo 'lv2=p=http\\://tarn.invalid/plugins/boost\\#stereo:c=boost=4' ;;
  x42) echo 'lv2=p=http\\://gareus.org/oss/lv2/dpl\\#stereo:c=gain=12.04|threshold=0|truepeak=0' ;;
  lsp) echo 'lv2=p=http\\://lsp-plug.in/plugins/lv2/limiter_stereo:c=g_in=4|th=1|boost=0|alr=0' ;;
  esac
}

runs=$work/runs.txt
: >"$runs"
echo "compare_plugins: $rounds rounds on $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((r = 0; r < rounds; r++)); do
  n=${#tools[@]}
  for ((k = 0; k < n; k++)); do
    tool=${tools[$(((k + r) % n))]}
    rm -f "$work/out.wav"
    t0=$EPOCHREALTIME
    ffmpeg -threads 1 -filter_threads 1 -nostdin -v error -y -i "$work/in.wav" -af "$(filter "$tool")" \
      -c:a pcm_s16le "$work/out.wav" 2>"$work/err" ||
      { echo "compare_plugins: $tool failed: $(cat "$work/err")" >&2; exit 1; }
    t1=$EPOCHREALTIME
    echo "$r $tool $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')" >>"$runs"
  done
done

awk -v rounds="$rounds" -v seconds="$seconds" -v ga="$goal_alone" -v gp="$goal_peer" '
  function median(list, n,    i, j, t) {
    for (i = 2; i <= n; i++) { t = list[i]; for (j = i - 1; j >= 1 && list[j] > t; j--) list[j + 1] = list[j]; list[j + 1] = t }
    return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
  }
  function tool_median(tool,    i, v) { for (i = 0; i < rounds; i++) v[i + 1] = wall[i, tool]; return median(v, rounds) }
  function ratio_median(a, b,    i, v) { for (i = 0; i < rounds; i++) v[i + 1] = wall[i, a] / wall[i, b]; return median(v, rounds) }
  function goal(label, value, op, target) {
    met = op == ">=" ? value >= target : value <= target
    printf "  %-22s %7.2f   goal %s %-4s %s\n", label, value, op, target, met ? "met" : "NOT MET"
  }
  { wall[$1, $2] = $3 }
  END {
    printf "ffmpeg, %d s of 16-bit stereo 44.1 kHz, +12 dB; median of %d rounds\n", seconds, rounds
    printf "  %-22s %9s %12s\n", "run", "wall s", "x real time"
    split("alone convert tarn x42 lsp", order, " ")
    for (k = 1; k <= 5; k++) printf "  %-22s %9.3f %12.1f\n", order[k], tool_median(order[k]), seconds / tool_median(order[k])
    x42 = ratio_median("x42", "tarn"); lsp = ratio_median("lsp", "tarn")
    goal("tarn / ffmpeg alone", ratio_median("tarn", "alone"), "<=", ga)
    goal("faster peer / tarn", x42 < lsp ? x42 : lsp, ">=", gp)
    printf "  %-22s %7.2f\n  %-22s %7.2f\n", "x42 / tarn", x42, "lsp / tarn", lsp
    printf "  %-22s %7.2f\n", "tarn / convert", ratio_median("tarn", "convert")
  }' "$runs"
