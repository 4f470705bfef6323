#!/bin/sh
# main.sh [IN.wav [OUT.wav]] [--boost FACTOR]
# The main job: boosts a WAV file through the real Tarn.ax filter in a
# DirectShow graph under Wine, with the 64-bit and with the 32-bit module,
# then through the real TarnMF.dll transform in a Media Session, 64-bit and
# 32-bit, checks that the native tool gives the very same bytes as each, and
# draws the level before and after. With no file it boosts a built-in clip.
# Installs what is missing, builds what it needs (presets native, windows and
# windows32) and registers all four modules side by side in a Wine prefix of
# its own, build/main/wineprefix, whose server it ends when it is done.
# The command line and the input's format are checked before anything is
# built; a bad command line exits 2, any other error 1, and an error leaves
# the output and the plot as they were.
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
again through the 32-bit Tarn.ax and through the 64-bit and the 32-bit
TarnMF.dll in a Media Session, and checks that the native tool
'tarn boost --blocks wine' gives identical samples to all four.
EOF
}

fail() {
  echo "main.sh: $*" >&2
  exit 1
}

# A bad command line: one line that says what is wrong, and where help is.
usage_error() {
  echo "main.sh: $*" >&2
  echo "try 'scripts/main.sh --help'" >&2
  exit 2
}

# The largest float below 2^20 is 1048575.9375; from the midpoint up, the
# tools read the factor as 2^20, beyond their range.
boost_limit=1048575.96875

# check_boost FACTOR: FACTOR is a number that the tools take as a factor.
check_boost() {
  [ -n "$1" ] || usage_error "--boost needs a value"
  printf '%s\n' "$1" | grep -Eqx '[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?' ||
    usage_error "--boost '$1' is not a number"
  ! awk -v v="$1" 'BEGIN { exit !(v + 0 < 0) }' || usage_error "--boost '$1' is negative; the factor is 0 or more"
  ! awk -v v="$1" -v limit="$boost_limit" 'BEGIN { exit !(v + 0 >= limit) }' ||
    usage_error "--boost '$1' is too large; the factor must stay below 1048576"
}

boost=2.5
in=""
out=""
while [ $# -gt 0 ]; do
  case "$1" in
  --boost)
    [ $# -ge 2 ] || usage_error "--boost needs a value"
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
    usage_error "unknown option '$1'"
    ;;
  *)
    if [ -z "$in" ]; then
      in=$1
    elif [ -z "$out" ]; then
      out=$1
    else
      usage_error "one input and one output at most; '$1' is a third file"
    fi
    shift
    ;;
  esac
done
check_boost "$boost"

# The bytes of FILE from OFFSET on: COUNT unsigned numbers.
bytes_at() { od -An -tu1 -v -j "$2" -N "$3" "$1"; }

# The little-endian number of COUNT bytes at OFFSET of FILE.
number_at() {
  value=0
  scale=1
  for byte in $(bytes_at "$1" "$2" "$3"); do
    value=$((value + byte * scale))
    scale=$((scale * 256))
  done
  echo "$value"
}

# Its arguments on one line, one space apart.
words() { echo "$*"; }

# The four characters of a chunk id at OFFSET of FILE.
id_at() { dd if="$1" bs=1 skip="$2" count=4 2>/dev/null; }

# find_chunk FILE ID: "OFFSET BYTES" of the first chunk ID of a RIFF/WAVE
# FILE, its bytes as its header gives them; fails when there is none.
find_chunk() {
  size=$(wc -c <"$1")
  pos=12
  while [ $((pos + 8)) -le "$size" ]; do
    bytes=$(number_at "$1" $((pos + 4)) 4)
    if [ "$(id_at "$1" "$pos")" = "$2" ]; then
      echo "$((pos + 8)) $bytes"
      return 0
    fi
    pos=$((pos + 8 + bytes + bytes % 2))
  done
  return 1
}

# The tail of the subformat GUID shared by PCM and IEEE float in a
# WAVE_FORMAT_EXTENSIBLE header: bytes 2 to 15 of the GUID.
extensible_guid_tail="0 0 0 0 16 0 128 0 0 170 0 56 155 113"
highest_rate=192000
most_channels=11

# wav_problem FILE: what makes FILE a file the filter cannot boost, in words;
# nothing when it is a whole RIFF/WAVE file of 8-bit or 16-bit PCM or 32-bit
# float samples, 1 to 11 channels, at up to 192000 Hz.
wav_problem() {
  name="'$1'"
  size=$(wc -c <"$1")
  if [ "$size" -lt 12 ] || [ "$(id_at "$1" 0)" != RIFF ] || [ "$(id_at "$1" 8)" != WAVE ]; then
    echo "$name is not a RIFF/WAVE file"
    return 0
  fi
  chunk=$(find_chunk "$1" "fmt ") || chunk="0 0"
  fmt=${chunk% *}
  fmt_bytes=${chunk#* }
  if [ "$fmt_bytes" -lt 16 ] || [ $((fmt + 16)) -gt "$size" ]; then
    echo "$name has no whole format chunk"
    return 0
  fi
  tag=$(number_at "$1" "$fmt" 2)
  channels=$(number_at "$1" $((fmt + 2)) 2)
  rate=$(number_at "$1" $((fmt + 4)) 4)
  bits=$(number_at "$1" $((fmt + 14)) 2)
  if [ "$tag" -eq 65534 ]; then
    if [ "$fmt_bytes" -lt 40 ] || [ $((fmt + 40)) -gt "$size" ]; then
      echo "$name has an extensible format chunk without its subformat"
      return 0
    fi
    tag=$(number_at "$1" $((fmt + 24)) 2)
    # shellcheck disable=SC2046
    [ "$(words $(bytes_at "$1" $((fmt + 26)) 14))" = "$extensible_guid_tail" ] || tag=other
  fi
  takes="the filter takes 8-bit or 16-bit PCM or 32-bit float"
  case "$tag:$bits" in
  1:8 | 1:16 | 3:32) ;;
  1:*) echo "$name holds $bits-bit PCM samples; $takes" && return 0 ;;
  3:*) echo "$name holds $bits-bit float samples; $takes" && return 0 ;;
  *) echo "$name holds neither PCM nor float samples; $takes" && return 0 ;;
  esac
  if [ "$channels" -lt 1 ] || [ "$channels" -gt "$most_channels" ]; then
    echo "$name has $channels channels; the filter takes 1 to $most_channels"
  elif [ "$rate" -lt 1 ] || [ "$rate" -gt "$highest_rate" ]; then
    echo "$name runs at $rate Hz; the filter takes up to $highest_rate Hz"
  elif ! chunk=$(find_chunk "$1" data); then
    echo "$name has no data chunk"
  elif [ $((${chunk% *} + ${chunk#* })) -gt "$size" ]; then
    echo "$name is truncated: its data chunk ends past the end of the file"
  fi
}

# The folder of a path, absolute (relative paths are the caller's).
absolute_dir() { (cd "$caller" && cd "$(dirname "$1")" 2>/dev/null && pwd) || fail "no folder for '$1'"; }

# The absolute form of PATH; fails when its folder does not exist.
absolute_path() {
  dir=$(absolute_dir "$1") || exit
  printf '%s\n' "$dir/$(basename "$1")"
}

work="$root/build/main"
clip_wav="$work/clip.wav"
if [ -n "$in" ]; then
  [ -f "$in" ] && [ -r "$in" ] || fail "cannot read '$in'"
  problem=$(wav_problem "$in") || fail "cannot read '$in'"
  [ -z "$problem" ] || fail "$problem"
  in=$(absolute_path "$in") || exit
  [ -n "$out" ] || out="${in%.[wW][aA][vV]}-boosted.wav"
fi
source_wav=${in:-$clip_wav}
if [ -z "$out" ]; then
  # The clip's output goes into the command's own folder, new on a fresh clone.
  mkdir -p "$work" || fail "cannot make the folder '$work'"
  out="$work/clip-boosted.wav"
fi
out=$(absolute_path "$out") || exit
case "$out" in
*.[wW][aA][vV]) plot="${out%.*}.png" ;;
*) plot="$out.png" ;;
esac
for target in "$out" "$plot"; do
  [ ! -d "$target" ] || fail "'$target' is a folder"
  [ -w "$(dirname "$target")" ] || fail "cannot write in the folder of '$target'"
done
# shellcheck disable=SC3013 # -ef is in every sh this runs on (dash, bash)
same_file() { [ "$1" = "$2" ] || [ "$1" -ef "$2" ]; }
! same_file "$out" "$source_wav" || fail "the output must be another file than the input"
! same_file "$plot" "$source_wav" || fail "the plot '$plot' would overwrite the input"

cd "$root"
scripts/setup.sh
mkdir -p "$work"
log="$work/build.log"
echo "== building the native tool, both Tarn.ax and both TarnMF.dll (presets native, windows and windows32; log: build/main/build.log)"
{
  cmake --preset native && cmake --build --preset native --target tarn tarn_clip &&
    cmake --preset windows && cmake --build --preset windows --target Tarn TarnMF tarn_host &&
    cmake --preset windows32 && cmake --build --preset windows32 --target Tarn TarnMF tarn_host
} >"$log" 2>&1 || {
  tail -n 40 "$log" >&2
  fail "the build failed; see $log"
}
tarn="$root/build/native/tools/tarn/tarn"
clip="$root/build/native/tools/clip/tarn_clip"
# The module and the host that a Windows build folder (windows, windows32) holds.
module() { echo "$root/build/$1/module/Tarn.ax"; }
mf_module() { echo "$root/build/$1/mf/module/TarnMF.dll"; }
host() { echo "$root/build/$1/tools/host/tarn_host.exe"; }

# The output and the plot are made here and take their places only once both
# modules and the native tool agree, so that a failure leaves them as they were.
made_out="$work/made-output.wav"
made_plot="$work/made-plot.png"
check="$work/native-check.wav"
check32="$work/check-32.wav"
check_mf="$work/check-mf.wav"
check_mf32="$work/check-mf-32.wav"
prefix="$work/wineprefix"
partial=".partial.$$"
trap 'rm -f "$out$partial" "$plot$partial"; scripts/wine-stop.sh "$prefix"' EXIT
trap 'exit 130' INT TERM
echo "== registering the 64-bit and the 32-bit Tarn.ax and TarnMF.dll side by side in the Wine prefix build/main/wineprefix"
scripts/wine-start.sh "$prefix"
for build in windows windows32; do
  for registered in "$(module $build)" "$(mf_module $build)"; do
    scripts/wine-register.sh "$prefix" "$registered" || fail "regsvr32 could not register $registered"
  done
done

if [ -z "$in" ]; then
  in=$clip_wav
  "$clip" "$in"
fi

carriage_return=$(printf '\r')
windows_path() {
  if ! path=$(scripts/wine-run.sh "$prefix" winepath -w "$1") || [ -z "$path" ]; then
    fail "winepath gave no Windows path for '$1'"
  fi
  printf '%s\n' "${path%"$carriage_return"}"
}
windows_in=$(windows_path "$in") || exit

# boost BUILD OUT SUMMARY [--media-foundation]: the host of BUILD boosts the
# input into OUT, its summary into SUMMARY.
boost() {
  windows_out=$(windows_path "$2") || exit
  status=0
  scripts/wine-run.sh "$prefix" "$(host "$1")" "$windows_in" "$windows_out" \
    --boost "$boost" --blocks wine ${4:+"$4"} >"$3" || status=$?
  [ "$status" -eq 0 ] || exit "$status"
}

echo "== boosting $in by $boost: File Source -> WAVE Parser -> Tarn.ax (64-bit) -> Sample Grabber, under Wine"
boost windows "$made_out" "$work/host-summary.txt"
cat "$work/host-summary.txt"

echo "== the same through the 32-bit Tarn.ax"
boost windows32 "$check32" "$work/host32-summary.txt"
grep -E '^(limited_samples|processing_s|speed_x_realtime|module|graph_s):' "$work/host32-summary.txt"

echo "== the same through the 64-bit TarnMF.dll: source resolver -> TarnMF.dll -> Sample Grabber in a Media Session"
boost windows "$check_mf" "$work/host-mf-summary.txt" --media-foundation
grep -E '^(limited_samples|processing_s|speed_x_realtime|module|session_s):' "$work/host-mf-summary.txt"

echo "== the same through the 32-bit TarnMF.dll"
boost windows32 "$check_mf32" "$work/host-mf32-summary.txt" --media-foundation
grep -E '^(limited_samples|processing_s|speed_x_realtime|module|session_s):' "$work/host-mf32-summary.txt"

echo "== the same through the native tool: tarn boost --blocks wine --plot"
native_summary="$work/native-summary.txt"
status=0
"$tarn" boost "$in" "$check" --boost "$boost" --blocks wine --plot "$made_plot" >"$native_summary" || status=$?
[ "$status" -eq 0 ] || exit "$status"
grep -E '^(limited_samples|processing_s|speed_x_realtime):' "$native_summary"

# same_samples FILE WHICH: FILE holds the native tool's samples, else the run fails naming WHICH.
same_samples() {
  # shellcheck disable=SC2046
  set -- "$1" "$2" $(find_chunk "$1" data) $(find_chunk "$check" data)
  if [ $# -ne 6 ] || [ "$4" != "$6" ] || ! cmp -s -i "$3:$5" -n "$4" "$1" "$check"; then
    fail "the native tool's samples differ from the $2's: compare $1 with $check"
  fi
  bytes=$4
}
same_samples "$made_out" "64-bit Tarn.ax"
same_samples "$check32" "32-bit Tarn.ax"
same_samples "$check_mf" "64-bit TarnMF.dll"
same_samples "$check_mf32" "32-bit TarnMF.dll"

# Both are copied beside their targets first and then renamed, so that
# neither target is ever half written.
cp "$made_out" "$out$partial" || fail "cannot write '$out'"
cp "$made_plot" "$plot$partial" || fail "cannot write '$plot'"
mv -f "$out$partial" "$out"
mv -f "$plot$partial" "$plot"
rm -f "$made_out" "$made_plot" "$check" "$check32" "$check_mf" "$check_mf32"
echo "== identical: the native tool gives the same $bytes bytes of samples as the 64-bit and the 32-bit Tarn.ax in the graph and TarnMF.dll in the Media Session"
echo "input:  $in"
echo "output: $out"
echo "plot:   $plot"
