#!/bin/sh
# main.sh [IN.wav [OUT.wav]] [--boost FACTOR]
# The main job: boosts a WAV file through the real Tarn.ax filter in a
# DirectShow graph under Wine, with the 64-bit and with the 32-bit module,
# checks that the native tool gives the very same bytes as each, and draws the
# level before and after. With no file it boosts a built-in clip. Installs
# what is missing, builds what it needs (presets native, windows and
# windows32) and registers both modules side by side in a Wine prefix of its
# own, build/main/wineprefix, whose server it ends when it is done.
set -eu
caller=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
usage: scripts/main.sh [IN.wav [OUT.wav]] [--boost FACTOR]

Boosts IN.wav (default: a built-in 12-second clip) by FACTOR (default 2.5)
through the 64-bit Tarn.ax in a DirectShow graph under Wine, writes OUT.wav
(default: IN-boosted.wav beside IN, or build/main/clip-boosted.wav for the
clip) and a plot of the level before and after (OUT with .png), boosts it
again through the 32-bit Tarn.ax, and checks that the native tool
'tarn boost --blocks wine' gives identical samples to both.
EOF
}

fail() {
  echo "main.sh: $*" >&2
  exit 1
}

boost=2.5
in=""
out=""
while [ $# -gt 0 ]; do
  case "$1" in
  --boost)
    [ $# -ge 2 ] || fail "--boost needs a value"
    boost=$2
    shift 2
    ;;
  --boost=*)
    boost=${1#--boost=}
    shift
    ;;
  -h | --help)
    usage
    exit 0
    ;;
  -*)
    usage >&2
    exit 2
    ;;
  *)
    if [ -z "$in" ]; then
      in=$1
    elif [ -z "$out" ]; then
      out=$1
    else
      usage >&2
      exit 2
    fi
    shift
    ;;
  esac
done

# The folder of a path, absolute (relative paths are the caller's).
absolute_dir() { (cd "$caller" && cd "$(dirname "$1")" 2>/dev/null && pwd) || fail "no folder for '$1'"; }

work="$root/build/main"
if [ -n "$in" ]; then
  [ -f "$in" ] && [ -r "$in" ] || fail "cannot read '$in'"
  in="$(absolute_dir "$in")/$(basename "$in")"
  [ -n "$out" ] || out="${in%.[wW][aA][vV]}-boosted.wav"
fi
if [ -n "$out" ]; then
  out="$(absolute_dir "$out")/$(basename "$out")"
  [ "$out" != "$in" ] || fail "the output must be another file than the input"
fi

cd "$root"
scripts/setup.sh
mkdir -p "$work"
log="$work/build.log"
echo "== building the native tool and both Tarn.ax (presets native, windows and windows32; log: build/main/build.log)"
{
  cmake --preset native && cmake --build --preset native --target tarn tarn_clip &&
    cmake --preset windows && cmake --build --preset windows --target Tarn tarn_host &&
    cmake --preset windows32 && cmake --build --preset windows32 --target Tarn tarn_host
} >"$log" 2>&1 || {
  tail -n 40 "$log" >&2
  fail "the build failed; see $log"
}
tarn="$root/build/native/tools/tarn/tarn"
clip="$root/build/native/tools/clip/tarn_clip"
# The module and the host that a Windows build folder (windows, windows32) holds.
module() { echo "$root/build/$1/module/Tarn.ax"; }
host() { echo "$root/build/$1/tools/host/tarn_host.exe"; }

prefix="$work/wineprefix"
trap 'scripts/wine-stop.sh "$prefix"' EXIT
trap 'exit 130' INT TERM
echo "== registering the 64-bit and the 32-bit Tarn.ax side by side in the Wine prefix build/main/wineprefix"
scripts/wine-start.sh "$prefix"
for build in windows windows32; do
  scripts/wine-register.sh "$prefix" "$(module $build)" || fail "regsvr32 could not register $(module $build)"
done

if [ -z "$in" ]; then
  in="$work/clip.wav"
  "$clip" "$in"
  [ -n "$out" ] || out="$work/clip-boosted.wav"
fi
case "$out" in
*.[wW][aA][vV]) plot="${out%.*}.png" ;;
*) plot="$out.png" ;;
esac

windows_path() { scripts/wine-run.sh "$prefix" winepath -w "$1" | tr -d '\r'; }

# boost BUILD OUT SUMMARY: the host of BUILD boosts the input into OUT, its summary into SUMMARY.
boost() {
  status=0
  scripts/wine-run.sh "$prefix" "$(host "$1")" "$(windows_path "$in")" "$(windows_path "$2")" \
    --boost "$boost" --blocks wine >"$3" || status=$?
  [ "$status" -eq 0 ] || exit "$status"
}

echo "== boosting $in by $boost: File Source -> WAVE Parser -> Tarn.ax (64-bit) -> Sample Grabber, under Wine"
boost windows "$out" "$work/host-summary.txt"
cat "$work/host-summary.txt"

echo "== the same through the 32-bit Tarn.ax"
check32="$work/check-32.wav"
boost windows32 "$check32" "$work/host32-summary.txt"
grep -E '^(limited_samples|processing_s|speed_x_realtime|module|graph_s):' "$work/host32-summary.txt"

echo "== the same through the native tool: tarn boost --blocks wine --plot"
check="$work/native-check.wav"
native_summary="$work/native-summary.txt"
status=0
"$tarn" boost "$in" "$check" --boost "$boost" --blocks wine --plot "$plot" >"$native_summary" || status=$?
[ "$status" -eq 0 ] || exit "$status"
grep -E '^(limited_samples|processing_s|speed_x_realtime):' "$native_summary"

# The samples of a WAV file: "OFFSET BYTES" of its data chunk.
data_chunk() {
  size=$(wc -c <"$1")
  pos=12
  while [ $((pos + 8)) -le "$size" ]; do
    id=$(dd if="$1" bs=1 skip="$pos" count=4 2>/dev/null)
    # shellcheck disable=SC2046
    set -- "$1" $(od -An -tu1 -j $((pos + 4)) -N4 "$1")
    bytes=$(($2 + $3 * 256 + $4 * 65536 + $5 * 16777216))
    if [ "$id" = data ]; then
      echo "$((pos + 8)) $bytes"
      return 0
    fi
    pos=$((pos + 8 + bytes + bytes % 2))
  done
  return 1
}

# same_samples FILE WHICH: FILE holds the native tool's samples, else the run fails naming WHICH.
same_samples() {
  # shellcheck disable=SC2046
  set -- "$1" "$2" $(data_chunk "$1") $(data_chunk "$check")
  if [ $# -ne 6 ] || [ "$4" != "$6" ] || ! cmp -s -i "$3:$5" -n "$4" "$1" "$check"; then
    fail "the native tool's samples differ from the $2 filter's: compare $1 with $check"
  fi
  bytes=$4
}
same_samples "$out" 64-bit
same_samples "$check32" 32-bit
rm -f "$check" "$check32"
echo "== identical: the native tool gives the same $bytes bytes of samples as the 64-bit and the 32-bit Tarn.ax in the graph"
echo "input:  $in"
echo "output: $out"
echo "plot:   $plot"
