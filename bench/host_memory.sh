#!/usr/bin/env bash
# host_memory.sh: the peak memory of tarn_host.exe (the real Tarn.ax in
# Wine's graph) and of the native tarn on one long file, both boosting it by
# 2.5. Every 20 ms it reads /proc/PID/status of the tool's process (for the
# host, its Wine process): VmHWM, the peak resident set, which counts the
# pages of a mapped input that were read, and the peak of RssAnon, the
# process's own memory.
#
# A 30-minute 16-bit stereo 44.1 kHz file of music (tarn_clip), in a tmpfs
# folder. Environment: SECONDS_LONG (default 1800), TARN_BUILD (build/native),
# TARN_WINDOWS_BUILD (build/windows; built when missing), TMPFS (/dev/shm).
# The host runs in a Wine prefix of its own inside the Windows build folder
# (wineprefix-bench-memory), whose server is ended at the end.
set -eu
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
seconds=${SECONDS_LONG:-1800}
windows_build=${TARN_WINDOWS_BUILD:-$root/build/windows}
host=$windows_build/tools/host/tarn_host.exe
prefix=$windows_build/wineprefix-bench-memory
bench_tools
if [ ! -f "$host" ]; then
  (cd "$root" && cmake --preset windows -B "$windows_build" >/dev/null)
  cmake --build "$windows_build" --target Tarn tarn_host
fi
bench_workdir host-memory
trap 'rm -rf "$work"; "$root/scripts/wine-stop.sh" "$prefix"' EXIT
"$root/scripts/wine-start.sh" "$prefix"
"$root/scripts/wine-run.sh" "$prefix" regsvr32 /s "$windows_build/module/Tarn.ax"
"$clip" "$work/in.wav" --seconds "$seconds" >/dev/null

# peak NAME COMMAND...: runs COMMAND, whose command line names
# $work/out-NAME.wav, and prints the peaks of the process that is the tool
# (not a shell or script around it).
peak() {
  local name=$1 hwm=0 anon=0 p exe h a
  shift
  "$@" >/dev/null 2>&1 &
  local run=$!
  while kill -0 "$run" 2>/dev/null; do
    for p in $(pgrep -f "$work/out-$name.wav" || true); do
      exe=$(readlink "/proc/$p/exe" 2>/dev/null || true)
      case "$exe" in */bash | */sh | */dash | '') continue ;; esac
      read -r h a < <(awk '/^VmHWM/ { h = $2 } /^RssAnon/ { a = $2 } END { print h + 0, a + 0 }' \
        "/proc/$p/status" 2>/dev/null || echo 0 0)
      ((h > hwm)) && hwm=$h
      ((a > anon)) && anon=$a
    done
    sleep 0.02
  done
  wait "$run"
  awk -v n="$name" -v h="$hwm" -v a="$anon" 'BEGIN { printf "  %-10s %10.1f %14.1f\n", n, h / 1024, a / 1024 }'
}

echo "$((seconds / 60)) minutes of 16-bit stereo, $(($(wc -c <"$work/in.wav") / 1000000)) MB:"
printf '  %-10s %10s %14s\n' tool "VmHWM MB" "RssAnon MB"
peak tarn "$tarn" boost "$work/in.wav" "$work/out-tarn.wav" --boost 2.5
peak host "$root/scripts/wine-run.sh" "$prefix" "$host" "$work/in.wav" "$work/out-host.wav" --boost 2.5
