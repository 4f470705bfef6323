/*
 * Carries format blocks between the platform's structures and the portable reader as raw bytes, so
 * the parsing rules stay in the reader. ReadAudioFormat fills an AudioFormat, and WaveFormatOf
 * decodes that copy again whenever a question is asked of it.
 */
#include "audio_format.h"

#include <cstring>

namespace {

static_assert(sizeof(WAVEFORMATEX) == WAVE_FORMAT_BYTES);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == WAVE_FORMAT_EXTENSIBLE_BYTES);
static_assert(sizeof(GUID) == sizeof(FormatId));

FormatId IdOf(const GUID& guid)
{
    FormatId id;
    std::memcpy(id.bytes, &guid, sizeof id.bytes);
    return id;
}

const std::uint8_t* BytesOf(const void* block) { return static_cast<const std::uint8_t*>(block); }

}  // namespace

WaveFormat WaveFormatOf(const AudioFormat& format)
{
    WaveFormat wave = DecodeWaveFormat(BytesOf(&format.block), sizeof format.block);
    // The decoder is given the copy's size, so the type's own length, which may be larger, is put
    // back here.
    wave.length = format.length;
    return wave;
}

bool ReadAudioFormat(const AM_MEDIA_TYPE& type, AudioFormat* format)
{
    WaveFormat wave;
    // A failed read returns before *format is touched, so the caller's value stays as it was.
    if (!ReadWaveFormat(IdOf(type.formattype), BytesOf(type.pbFormat), type.cbFormat, &wave)) return false;
    std::uint8_t block[WAVE_FORMAT_EXTENSIBLE_BYTES];
    EncodeWaveFormat(wave, block);
    std::memcpy(&format->block, block, sizeof block);
    format->length = wave.length;
    return true;
}

bool IsProcessable(const AudioFormat& format) { return IsProcessable(WaveFormatOf(format)); }

DWORD ChannelMaskFor(const WAVEFORMATEX& format)
{
    // The caller's block ends where its cbSize says.
    return ChannelMaskFor(DecodeWaveFormat(BytesOf(&format), WAVE_FORMAT_BYTES + format.cbSize));
}
