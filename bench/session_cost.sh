#!/bin/sh
# session_cost.sh [ROUNDS]: what TarnMF.dll's transform costs in Wine's Media
# Session and what Tarn.ax's filter costs in Wine's filter graph, on a
# ten-minute 16-bit stereo 44.1 kHz file, for the 64-bit and the 32-bit
# build: mf_session_bench.exe (tests/mf_session/session_bench.cpp) prints the
# session's time with the transform over its time without it (goal: at most
# 1.05x) and each module's cost per media sample and per audio sample.
#
# Environment: ROUNDS (default 5, or the first argument), CPU (the processors
# to hold the runs to with taskset, default 2,3; empty for none: held to a
# single processor, Wine's session with the grabber ignoring the clock stalls
# in this program), TARN_WINDOWS_BUILD
# and TARN_WINDOWS32_BUILD (build/windows, build/windows32; built when the
# benchmark is missing). Each build runs in a Wine prefix of its own inside
# its folder (wineprefix-bench-session), whose server is ended at the end.
set -eu
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
rounds=${1:-${ROUNDS:-5}}
cpu=${CPU-2,3}
builds="${TARN_WINDOWS_BUILD:-$root/build/windows}:windows ${TARN_WINDOWS32_BUILD:-$root/build/windows32}:windows32"
prefixes=""
trap 'for p in $prefixes; do "$root/scripts/wine-stop.sh" "$p"; done' EXIT
trap 'exit 130' INT TERM

for entry in $builds; do
  build=${entry%:*}
  preset=${entry##*:}
  bench=$build/tests/mf_session/mf_session_bench.exe
  if [ ! -f "$bench" ]; then
    (cd "$root" && cmake --preset "$preset" -B "$build" >/dev/null)
    cmake --build "$build" --target mf_session_bench
  fi
  prefix=$build/wineprefix-bench-session
  prefixes="$prefixes $prefix"
  "$root/scripts/wine-start.sh" "$prefix"
  echo "== $preset"
  if [ -n "$cpu" ]; then
    taskset -c "$cpu" "$root/scripts/wine-run.sh" "$prefix" "$bench" "$rounds"
  else
    "$root/scripts/wine-run.sh" "$prefix" "$bench" "$rounds"
  fi
done
