#!/bin/sh
# main.sh [IN.wav [OUT.wav]] [--boost FACTOR]
# The main job: boosts a WAV file through the real Tarn.ax filter in a
# DirectShow graph under Wine, checks that the native tool gives the very same
# bytes, and draws the level before and after. With no file it boosts a
# built-in clip. Installs what is missing, builds what it needs (presets
# native and windows) and registers Tarn.ax in a Wine prefix of its own,
# build/main/wineprefix, whose server it ends when it is done.
set -eu
caller=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
usage: scripts/main.sh [IN.wav [OUT.wav]] [--boost FACTOR]

Boosts IN.wav (default: a built-in 12-second clip) by FACTOR (default 2.5)
through Tarn.ax in a DirectShow graph under Wine, writes OUT.wav (default:
IN-boosted.wav beside IN, or build/main/clip-boosted.wav for the clip) and a
plot of the level before and after (OUT with .png), and checks that the
native tool 'tarn boost --blocks wine' gives identical samples.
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
echo "== building the native tool and Tarn.ax (presets native and windows; log: build/main/build.log)"
{
  cmake --preset native && cmake --build --preset native --target tarn tarn_clip &&
    cmake --preset windows && cmake --build --preset windows --target Tarn tarn_host
} >"$log" 2>&1 || {
  tail -n 40 "$log" >&2
  fail "the build failed; see $log"
}
tarn="$root/build/native/tools/tarn/tarn"
clip="$root/build/native/tools/clip/tarn_clip"
module="$root/build/windows/module/Tarn.ax"
host="$root/build/windows/tools/host/tarn_host.exe"

prefix="$work/wineprefix"
trap 'scripts/wine-stop.sh "$prefix"' EXIT
trap 'exit 130' INT TERM
echo "== registering Tarn.ax in the Wine prefix build/main/wineprefix"
scripts/wine-start.sh "$prefix"
scripts/wine-run.sh "$prefix" regsvr32 /s "$module" || fail "regsvr32 could not register $module"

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

echo "== boosting $in by $boost: File Source -> WAVE Parser -> Tarn.ax -> Sample Grabber, under Wine"
host_summary="$work/host-summary.txt"
status=0
scripts/wine-run.sh "$prefix" "$host" "$(windows_path "$in")" "$(windows_path "$out")" \
  --boost "$boost" --blocks wine >"$host_summary" || status=$?
[ "$status" -eq 0 ] || exit "$status"
cat "$host_summary"

echo "== the same through the native tool: tarn boost --blocks wine --plot"
check="$work/native-check.wav"
native_summary="$work/native-summary.txt"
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

# shellcheck disable=SC2046
set -- $(data_chunk "$out") $(data_chunk "$check")
if [ $# -ne 4 ] || [ "$2" != "$4" ] || ! cmp -s -i "$1:$3" -n "$2" "$out" "$check"; then
  fail "the native tool's samples differ from the filter's: compare $out with $check"
fi
rm -f "$check"
echo "== identical: the native tool gives the same $2 bytes of samples as Tarn.ax in the graph"
echo "input:  $in"
echo "output: $out"
echo "plot:   $plot"
