#!/usr/bin/env bash
# compare_tools.sh: times `tarn boost` against ffmpeg's alimiter, sox's
# limiter and a plain cp of the same files, in one interleaved run, and prints
# the ratios against tarn's goals: at least 7x faster than ffmpeg, at least 3x
# faster than sox, within 1.5x the time of cp.
#
# Three ten-minute 44.1 kHz files of music with dynamics (tarn_clip): 16-bit
# stereo, float stereo and 16-bit 6-channel, all boosted by 2.5 (sox: +7.96
# dB). Inputs and outputs live in a tmpfs folder (/dev/shm unless TMPFS names
# another), so the disk plays no part; each output is removed before the next
# run, outside the timing. Every round runs every tool once on every file, in
# an order that rotates from round to round, so that a machine whose load
# drifts weighs on all tools alike; a ratio is the median of its per-round
# ratios.
#
# Environment:
#   ROUNDS        rounds (default 9)
#   SECONDS_LONG  length of each file in seconds (default 600)
#   TARN_BUILD    a native build folder (default build/native; tarn and
#                 tarn_clip are built there when missing)
#   TARN          the tarn binary to time (default: TARN_BUILD's)
#   TARN_BEFORE   another tarn binary (an earlier build) to time beside it,
#                 in the same rounds; its row and its ratio to tarn are added
#   TMPFS         the tmpfs folder for the files (default /dev/shm)
#   TARN_HOST=1   adds tarn_host.exe with the real Tarn.ax in Wine's graph
#                 (TARN_WINDOWS_BUILD, default build/windows, built when
#                 missing), in a Wine prefix of its own inside that folder
#                 (wineprefix-bench), whose server is ended at the end
# ffmpeg and sox are installed from Debian (scripts/setup.sh) when missing.
set -eu
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
tarn=${TARN:-$tarn}
rounds=${ROUNDS:-9}
seconds=${SECONDS_LONG:-600}
with_host=${TARN_HOST:-0}
windows_build=${TARN_WINDOWS_BUILD:-$root/build/windows}
host=$windows_build/tools/host/tarn_host.exe
prefix=$windows_build/wineprefix-bench

boost=2.5
boost_db=7.96   # 20 log10(2.5)
goal_ffmpeg=7
goal_sox=3
goal_cp=1.5

if [ ! -x "$clip" ] || { [ -z "${TARN:-}" ] && [ ! -x "$tarn" ]; }; then
  (cd "$root" && cmake --preset native -B "$build" >/dev/null)
  cmake --build "$build" --target tarn tarn_clip
fi
if [ "$with_host" = 1 ] && [ ! -f "$host" ]; then
  (cd "$root" && cmake --preset windows -B "$windows_build" >/dev/null)
  cmake --build "$windows_build" --target Tarn tarn_host
fi
"$root/scripts/setup.sh" ffmpeg sox

fs=$(stat -f -c %T "$tmpfs")
[ "$fs" = tmpfs ] || echo "compare_tools: $tmpfs is $fs, not tmpfs: the figures include its writes" >&2
work=$(mktemp -d "$tmpfs/tarn-bench.XXXXXX")
cleanup() {
  rm -rf "$work"
  if [ "$with_host" = 1 ]; then "$root/scripts/wine-stop.sh" "$prefix"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$with_host" = 1 ]; then
  "$root/scripts/wine-start.sh" "$prefix"
  "$root/scripts/wine-run.sh" "$prefix" regsvr32 /s "$windows_build/module/Tarn.ax"
fi

# name, tarn_clip options, ffmpeg's output codec
files=(
  "s16-stereo|--format s16 --channels 2|pcm_s16le"
  "f32-stereo|--format f32 --channels 2|pcm_f32le"
  "s16-6ch|--format s16 --channels 6|pcm_s16le"
)
tools=(tarn ffmpeg sox cp)
if [ -n "${TARN_BEFORE:-}" ]; then tools+=(before); fi
if [ "$with_host" = 1 ]; then tools+=(host); fi

for f in "${files[@]}"; do
  IFS='|' read -r name options _ <<<"$f"
  # shellcheck disable=SC2086
  "$clip" "$work/$name.wav" --seconds "$seconds" $options
done

run_tool() {  # tool input output codec
  case $1 in
  tarn) "$tarn" boost "$2" "$3" --boost $boost ;;
  before) "$TARN_BEFORE" boost "$2" "$3" --boost $boost ;;
  ffmpeg) ffmpeg -threads 1 -nostdin -v error -y -i "$2" -af "volume=$boost,alimiter" -c:a "$4" "$3" ;;
  sox) sox -D -V1 "$2" "$3" gain -l $boost_db ;;
  cp) cp "$2" "$3" ;;
  host) "$root/scripts/wine-run.sh" "$prefix" "$host" "$2" "$3" --boost $boost ;;
  esac
}

# Children's CPU seconds (user + system) in a `times` listing: its second line.
children_cpu() {
  awk 'function sec(t) { split(t, p, "m"); return p[1] * 60 + substr(p[2], 1, length(p[2]) - 1) }
    NR == 2 { printf "%.6f\n", sec($1) + sec($2) }' "$1"
}

# One line per run: round file tool wall_s cpu_s
runs=$work/runs.txt
: >"$runs"
echo "compare_tools: $rounds rounds on $(nproc) cores, files in $work ($fs); load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((r = 0; r < rounds; r++)); do
  for f in "${files[@]}"; do
    IFS='|' read -r name _ codec <<<"$f"
    n=${#tools[@]}
    for ((k = 0; k < n; k++)); do
      tool=${tools[$(((k + r) % n))]}
      out=$work/$name-$tool.wav
      rm -f "$out"
      # `times` is the shell's own: nothing is forked inside the timing.
      times >"$work/times0"
      t0=$EPOCHREALTIME
      run_tool "$tool" "$work/$name.wav" "$out" "$codec" >/dev/null 2>"$work/err" ||
        { echo "compare_tools: $tool failed on $name: $(cat "$work/err")" >&2; exit 1; }
      t1=$EPOCHREALTIME
      times >"$work/times1"
      cpu0=$(children_cpu "$work/times0")
      cpu1=$(children_cpu "$work/times1")
      echo "$r $name $tool $t0 $t1 $cpu0 $cpu1" | awk '{ printf "%s %s %s %.6f %.6f\n", $1, $2, $3, $5 - $4, $7 - $6 }' >>"$runs"
    done
  done
  echo "compare_tools: round $((r + 1)) of $rounds done" >&2
done
echo "compare_tools: load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# The samples of a WAV file: everything after its first "data" chunk header
# (the header comes before any sample, and the data chunk is the last one).
samples_of() {
  local at
  at=$(grep -obUa -m1 data "$1" | head -1 | cut -d: -f1)
  tail -c +$((at + 9)) "$1"
}

# The host's output is the filter's in Wine's graph: tarn with Wine's block
# sizes gives the same samples (the headers differ: the host writes its own).
if [ "$with_host" = 1 ]; then
  for f in "${files[@]}"; do
    IFS='|' read -r name _ _ <<<"$f"
    "$tarn" boost "$work/$name.wav" "$work/$name-wine.wav" --boost $boost --blocks wine >/dev/null
    if cmp -s <(samples_of "$work/$name-host.wav") <(samples_of "$work/$name-wine.wav"); then
      echo "$name: tarn_host's samples and tarn's with Wine's blocks are identical"
    else
      echo "compare_tools: $name: tarn_host's output differs from tarn's with Wine's blocks" >&2
      exit 1
    fi
  done
fi

for f in "${files[@]}"; do
  IFS='|' read -r name _ _ <<<"$f"
  bytes=$(stat -c %s "$work/$name.wav")
  awk -v file="$name" -v bytes="$bytes" -v seconds="$seconds" -v rounds="$rounds" \
    -v gf="$goal_ffmpeg" -v gs="$goal_sox" -v gc="$goal_cp" '
    function median(list, n,    i, j, t) {
      for (i = 2; i <= n; i++) { t = list[i]; for (j = i - 1; j >= 1 && list[j] > t; j--) list[j + 1] = list[j]; list[j + 1] = t }
      return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    function tool_median(tool, field,    i, v) { for (i = 0; i < rounds; i++) v[i + 1] = (field == "wall" ? wall[i, tool] : cpu[i, tool]); return median(v, rounds) }
    function ratio_median(a, b,    i, v) { for (i = 0; i < rounds; i++) v[i + 1] = wall[i, a] / wall[i, b]; return median(v, rounds) }
    function goal(label, value, op, target) {
      met = op == ">=" ? value >= target : value <= target
      printf "  %-16s %7.2f   goal %s %-4s %s\n", label, value, op, target, met ? "met" : "NOT MET"
    }
    $2 == file { wall[$1, $3] = $4; cpu[$1, $3] = $5; seen[$3] = 1 }
    END {
      printf "%s: %d s, %.1f MB, boost 2.5; median of %d rounds\n", file, seconds, bytes / 1e6, rounds
      printf "  %-16s %9s %9s %12s\n", "tool", "wall s", "cpu s", "x real time"
      split("tarn before ffmpeg sox cp host", order, " ")
      for (k = 1; k <= 6; k++) if (order[k] in seen) {
        w = tool_median(order[k], "wall")
        printf "  %-16s %9.3f %9.3f %12.1f\n", order[k], w, tool_median(order[k], "cpu"), seconds / w
      }
      goal("ffmpeg / tarn", ratio_median("ffmpeg", "tarn"), ">=", gf)
      goal("sox / tarn", ratio_median("sox", "tarn"), ">=", gs)
      goal("tarn / cp", ratio_median("tarn", "cp"), "<=", gc)
      if ("before" in seen) printf "  %-16s %7.2f\n", "before / tarn", ratio_median("before", "tarn")
      if ("host" in seen) printf "  %-16s %7.2f\n", "host / tarn", ratio_median("host", "tarn")
    }' "$runs"
done
