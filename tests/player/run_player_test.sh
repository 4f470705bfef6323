#!/bin/sh
# run_player_test.sh BASE_PREFIX HOST OUT_DIR CAPTURE
# Runs the player host HOST where it has a sound device: in a prefix of its
# own (a copy of BASE_PREFIX made once in OUT_DIR, without the empty audio
# driver value that keeps the other tests' prefixes silent), with a HOME
# whose .asoundrc gives ALSA's default device to the file plugin in front of
# the null device. CAPTURE receives, as a 16-bit 48 kHz stereo WAV file,
# everything the device is given. The page window script gives the host its
# X display and input, and ends every process it started.
set -eu
BASE_PREFIX=$1
HOST=$2
OUT_DIR=$3
CAPTURE=$4
here=$(cd "$(dirname "$0")" && pwd)
scripts="$here/../../scripts"
prefix=$OUT_DIR/wineprefix-player
home=$OUT_DIR/home
# Made with the copy, after its audio set-up; a base made anew since is copied again.
copied=$prefix/.tarn-player

[ -f "$BASE_PREFIX/.tarn-ready" ] || { echo "player: $BASE_PREFIX is not a ready prefix" >&2; exit 1; }
if [ ! -f "$copied" ] || [ "$BASE_PREFIX/.tarn-ready" -nt "$copied" ]; then
  "$scripts/wine-stop.sh" "$prefix"
  rm -rf "$prefix"
  cp -a "$BASE_PREFIX" "$prefix"
  rm -f "$prefix/.tarn-ready"
  trap '"$scripts/wine-stop.sh" "$prefix"' EXIT
  "$scripts/wine-run.sh" "$prefix" reg delete 'HKCU\Software\Wine\Drivers' /v Audio /f </dev/null >/dev/null 2>&1 || true
  "$scripts/wine-stop.sh" "$prefix"
  trap - EXIT
  touch "$prefix/.tarn-ready" "$copied"
fi

# The device's format is fixed, so the capture says what it holds: the file
# plugin's WAV header cannot tell float samples from integers.
mkdir -p "$home"
cat >"$home/.asoundrc" <<ASOUNDRC
pcm.!default {
  type plug
  slave { pcm "tarn_capture"; format S16_LE; rate 48000; channels 2 }
}
pcm.tarn_capture {
  type file
  slave.pcm "null"
  file "$CAPTURE"
  format "wav"
}
ctl.!default { type hw card 0 }
ASOUNDRC
rm -f "$CAPTURE"

export HOME="$home"
exec "$here/../page/run_page_window_test.sh" "$BASE_PREFIX" "$HOST" "$OUT_DIR" "$prefix"
