#!/bin/sh
# compare_tools.sh: times tarn, and tarn_host with the real Tarn.ax in Wine's
# filter graph, against ffmpeg's alimiter and sox's limiter on the same
# ten-minute 44.1 kHz stereo 16-bit file at a boost of 2.5, and prints a
# table. ffmpeg and sox are installed from Debian (with scripts/setup.sh)
# when missing, for this measurement only; nothing of theirs is kept.
#
# Environment: RUNS (best of, default 3), TARN_BUILD (a native build folder,
# default build/native; built when tarn is missing there), TARN_WINDOWS_BUILD
# (a Windows build folder, default build/windows; built when tarn_host is
# missing there). The host runs in a Wine prefix of its own inside that
# folder, wineprefix-bench, with Tarn.ax registered; its server is ended at
# the end.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARN_BUILD:-$root/build/native}
windows_build=${TARN_WINDOWS_BUILD:-$root/build/windows}
runs=${RUNS:-3}
tarn="$build/tools/tarn/tarn"
host="$windows_build/tools/host/tarn_host.exe"
prefix="$windows_build/wineprefix-bench"

seconds=600
rate=44100
channels=2
boost=2.5
boost_db=7.9588   # 20 log10(2.5)
samples=$((seconds * rate * channels))

if [ ! -x "$tarn" ]; then
  cmake --preset native -B "$build" >/dev/null
  cmake --build "$build" --target tarn
fi
if [ ! -f "$host" ]; then
  (cd "$root" && cmake --preset windows -B "$windows_build" >/dev/null)
  cmake --build "$windows_build" --target Tarn tarn_host
fi

"$root/scripts/setup.sh" ffmpeg sox

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-bench.XXXXXX")
trap 'rm -rf "$work"; "$root/scripts/wine-stop.sh" "$prefix"' EXIT
trap 'exit 130' INT TERM
in="$work/in.wav"
"$root/scripts/wine-start.sh" "$prefix"
"$root/scripts/wine-run.sh" "$prefix" regsvr32 /s "$windows_build/module/Tarn.ax"

# Pink noise under a slow swell (4 s period, 80 % deep), peaking at -1 dBFS:
# quiet passages and loud ones, so that the boost drives every limiter hard.
sox -R -V1 -n -r $rate -c $channels -b 16 "$in" synth $seconds pinknoise tremolo 0.25 80 gain -n -1

now() { date +%s.%N; }

# Best wall time of $runs runs of the command in "$@"; the last run's
# standard output stays in $last.
last="$work/last.out"
best_time() {
  best=""
  i=0
  while [ $i -lt "$runs" ]; do
    start=$(now)
    "$@" >"$last" 2>/dev/null || { echo "compare_tools: failed: $*" >&2; exit 1; }
    end=$(now)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
    i=$((i + 1))
  done
  echo "$best"
}

row() {
  name=$1
  shift
  t=$(best_time "$@")
  awk -v n="$name" -v t="$t" -v d="$seconds" -v s="$samples" \
    'BEGIN { printf "%-26s %9.3f %12.1f %16.0f\n", n, t, d / t, s / t }'
}

echo "ten minutes, $rate Hz, $channels channels, 16-bit, boost $boost; best of $runs runs (wall time)"
printf '%-26s %9s %12s %16s\n' "tool" "seconds" "x real time" "samples/s"
row "tarn (32 ms blocks)" "$tarn" boost "$in" "$work/tarn.wav" --boost $boost
mv "$last" "$work/tarn.out"
row "tarn (Wine's blocks)" "$tarn" boost "$in" "$work/tarn-wine.wav" --boost $boost --blocks wine
row "tarn with --plot" "$tarn" boost "$in" "$work/tarn-plot.wav" --boost $boost --plot "$work/tarn.png"
row "tarn_host, Wine's graph" "$root/scripts/wine-run.sh" "$prefix" "$host" "$in" "$work/host.wav" --boost $boost --blocks wine
mv "$last" "$work/host.out"
row "ffmpeg volume,alimiter" ffmpeg -nostdin -v error -y -i "$in" -af "volume=$boost,alimiter" -c:a pcm_s16le "$work/ffmpeg.wav"
row "sox gain -l" sox -V1 "$in" "$work/sox.wav" gain -l $boost_db

echo
echo "tarn's times include flushing its output to disk (fsync) before the rename;"
echo "ffmpeg's and sox's do not. tarn's own figures for its last run:"
grep -E '^(limited_percent|engine_s|processing_s|speed_x_realtime|samples_per_s):' "$work/tarn.out"
echo
echo "tarn_host's row is the whole process under Wine (start-up, graph, summary, writing);"
echo "graph_s is Run to the end of the stream in the graph. Its figures for its last run:"
grep -E '^(limited_percent|processing_s|graph_s|speed_x_realtime|samples_per_s):' "$work/host.out" |
  awk -v d="$seconds" -v s="$samples" '{ print } /^graph_s:/ { printf "graph_x_realtime: %.1f\ngraph_samples_per_s: %.0f\n", d / $2, s / $2 }'
if cmp -s "$work/host.wav" "$work/tarn-wine.wav"; then
  echo "tarn_host's file and tarn's with Wine's blocks are identical."
else
  echo "compare_tools: tarn_host's file differs from tarn's with Wine's blocks" >&2
  exit 1
fi
