#include "audio_format.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// What follows a WAVEFORMATEX in an extensible block.
constexpr ULONG kExtensionBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
static_assert(kExtensionBytes == 22);

constexpr DWORD kMonoMask = SPEAKER_FRONT_CENTER;
constexpr DWORD kStereoMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;

enum class SampleKind { Pcm, Float, Other };

SampleKind KindOf(const AudioFormat& format)
{
    switch (format.block.Format.wFormatTag) {
    case WAVE_FORMAT_PCM:
        return SampleKind::Pcm;
    case WAVE_FORMAT_IEEE_FLOAT:
        return SampleKind::Float;
    case WAVE_FORMAT_EXTENSIBLE:
        // The sub-formats carry the same identifiers as the media subtypes.
        // Without the whole extension the sub-format is unknown, and a
        // compressed bitstream in a PCM container would be ruined by a gain.
        if (format.length < sizeof(WAVEFORMATEXTENSIBLE) || format.block.Format.cbSize < kExtensionBytes)
            return SampleKind::Other;
        if (IsEqualGUID(format.block.SubFormat, MEDIASUBTYPE_PCM)) return SampleKind::Pcm;
        if (IsEqualGUID(format.block.SubFormat, MEDIASUBTYPE_IEEE_FLOAT)) return SampleKind::Float;
        return SampleKind::Other;
    default:
        return SampleKind::Other;
    }
}

}  // namespace

bool ReadAudioFormat(const AM_MEDIA_TYPE& type, AudioFormat* format)
{
    if (!IsEqualGUID(type.formattype, FORMAT_WaveFormatEx) || type.pbFormat == nullptr ||
        type.cbFormat < sizeof(WAVEFORMATEX))
        return false;
    std::memset(&format->block, 0, sizeof format->block);
    std::memcpy(&format->block, type.pbFormat, std::min<ULONG>(type.cbFormat, sizeof format->block));
    format->length = type.cbFormat;
    return true;
}

bool IsProcessable(const AudioFormat& format)
{
    const WAVEFORMATEX& f = format.block.Format;
    if (f.nChannels == 0 || f.nChannels > MAX_SOURCES) return false;
    // The engine sizes a frame from the channels and the width; any other
    // block align would let it run past a sample's end or split frames.
    if (f.nBlockAlign == 0 || f.nBlockAlign * 8u != static_cast<unsigned>(f.nChannels) * f.wBitsPerSample)
        return false;
    switch (KindOf(format)) {
    case SampleKind::Pcm:
        // The engine takes every 32-bit stream for float.
        return f.wBitsPerSample == ONEBYTE || f.wBitsPerSample == 16;
    case SampleKind::Float:
        return f.wBitsPerSample == 32;
    case SampleKind::Other:
        return false;
    }
    return false;
}

DWORD ChannelMaskFor(const WAVEFORMATEX& format)
{
    DWORD mask = 0;
    if (format.cbSize >= kExtensionBytes) {
        // The caller's block holds the extension: read the mask where an
        // extensible block keeps it, whatever the tag says.
        const auto* bytes = reinterpret_cast<const BYTE*>(&format);
        std::memcpy(&mask, bytes + offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask), sizeof mask);
    }
    if (mask != 0) return mask;
    return format.nChannels == 1 ? kMonoMask : kStereoMask;
}
