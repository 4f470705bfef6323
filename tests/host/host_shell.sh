# Sourced by the host's shell tests: what they share.
# shellcheck shell=sh

# The host's line for a prefix where Tarn.ax is not registered, word for word.
unregistered="tarn_host: cannot create Tarn.ax's filter (CLSID_Ctarn) from the registry: Tarn.ax is not registered, COM knows no class CLSID_Ctarn (0x80040154); register it with 'regsvr32 Tarn.ax'"

# write_silence_wav FILE: a valid WAV, 16-bit mono at 8000 Hz, 4 frames of silence.
write_silence_wav() {
  printf 'RIFF\054\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000data\010\000\000\000\000\000\000\000\000\000\000\000' \
    >"$1"
}

# le COUNT VALUE: VALUE as a little-endian number of COUNT bytes.
le() {
  count=$1
  value=$2
  while [ "$count" -gt 0 ]; do
    # shellcheck disable=SC2059
    printf "\\$(printf %o $((value & 255)))"
    value=$((value >> 8))
    count=$((count - 1))
  done
}

# write_long_silence_wav FILE SECONDS: 16-bit stereo silence at 44100 Hz, its
# samples a hole in a sparse file, so that a long input costs no disk.
write_long_silence_wav() {
  data=$(($2 * 44100 * 4))
  {
    printf RIFF
    le 4 $((36 + data))
    printf 'WAVEfmt '
    le 4 16
    le 2 1
    le 2 2
    le 4 44100
    le 4 $((44100 * 4))
    le 2 4
    le 2 16
    printf data
    le 4 "$data"
  } >"$1"
  truncate -s $((44 + data)) "$1"
}
