# Sourced by the host's shell tests: what they share.
# shellcheck shell=sh

# take_arguments PREFIX HOST WORK: the arguments of a test that runs HOST in
# the Wine prefix PREFIX, in WORK, made anew and empty.
take_arguments() {
  prefix=$1
  host=$2
  work=$3
  rm -rf "$work"
  mkdir -p "$work"
}

# The host's line for a prefix where Tarn.ax is not registered, word for word.
unregistered="tarn_host: cannot create Tarn.ax's filter (CLSID_Ctarn) from the registry: Tarn.ax is not registered, COM knows no class CLSID_Ctarn (0x80040154); register it with 'regsvr32 Tarn.ax'"
unregistered_mf="tarn_host: cannot find TarnMF.dll's transform (CLSID_CtarnTransform) among the registered audio effects: TarnMF.dll is not registered, no audio effect of class CLSID_CtarnTransform takes this type (0x80040154); register it with 'regsvr32 TarnMF.dll'"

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

# write_wav FILE TAG CHANNELS RATE BITS [DATA_BYTES [CLAIMED_BYTES [SUBTAG]]]:
# a RIFF/WAVE file of DATA_BYTES bytes of silence whose data chunk claims
# CLAIMED_BYTES; TAG 65534 writes an extensible header of subformat SUBTAG
# (SUBTAG 0 writes a GUID that is neither PCM nor float).
write_wav() {
  data=${6:-64}
  claimed=${7:-$data}
  fmt_bytes=16
  [ "$2" -ne 65534 ] || fmt_bytes=40
  align=$(($3 * $5 / 8))
  {
    printf RIFF
    le 4 $((4 + 8 + fmt_bytes + 8 + claimed))
    printf 'WAVEfmt '
    le 4 "$fmt_bytes"
    le 2 "$2"
    le 2 "$3"
    le 4 "$4"
    le 4 $(($4 * align))
    le 2 "$align"
    le 2 "$5"
    if [ "$2" -eq 65534 ]; then
      le 2 22
      le 2 "$5"
      le 4 0
      le 2 "${8:-1}"
      if [ "${8:-1}" -eq 0 ]; then le 14 0; else printf '\0\0\0\0\20\0\200\0\0\252\0\70\233\161'; fi
    fi
    printf data
    le 4 "$claimed"
    head -c "$data" /dev/zero
  } >"$1"
}

# write_long_silence_wav FILE SECONDS: 16-bit stereo silence at 44100 Hz, its
# samples a hole in a sparse file, so that a long input costs no disk.
write_long_silence_wav() {
  bytes=$(($2 * 44100 * 4))
  write_wav "$1" 1 2 44100 16 0 "$bytes"
  truncate -s $((44 + bytes)) "$1"
}
