# Sourced by the host's shell tests: what they share.
# shellcheck shell=sh

# The host's line for a prefix where Tarn.ax is not registered, word for word.
unregistered="tarn_host: cannot create Tarn.ax's filter (CLSID_Ctarn) from the registry: Tarn.ax is not registered, COM knows no class CLSID_Ctarn (0x80040154); register it with 'regsvr32 Tarn.ax'"

# write_silence_wav FILE: a valid WAV, 16-bit mono at 8000 Hz, 4 frames of silence.
write_silence_wav() {
  printf 'RIFF\054\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000data\010\000\000\000\000\000\000\000\000\000\000\000' \
    >"$1"
}
