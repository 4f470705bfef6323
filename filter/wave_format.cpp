/*
 * Turns the bytes of a wave format block into host integers and back, and decides from the fields
 * whether the gain engine can take the stream. ReadWaveFormat checks the format type and the
 * minimum size before it decodes; IsProcessable and ChannelMaskFor work on the decoded fields
 * alone. The declared length travels with the fields, because zeros past a short block look the
 * same as stored zeros and only the length tells them apart.
 */
#include "wave_format.h"

#include <algorithm>
#include <cstring>

#include "volume.h"

namespace {

static_assert(WAVE_AT_SUB_FORMAT + sizeof(FormatId) == WAVE_FORMAT_EXTENSIBLE_BYTES);

using Block = std::uint8_t[WAVE_FORMAT_EXTENSIBLE_BYTES];

// Put together low byte first, so neither the host's byte order nor alignment matters: 0x44 0xAC
// gives 0x44 | 0xAC00 = 0xAC44, or 44100.
std::uint16_t Load16(const Block& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

std::uint32_t Load32(const Block& b, std::size_t at)
{
    return static_cast<std::uint32_t>(Load16(b, at)) | (static_cast<std::uint32_t>(Load16(b, at + 2)) << 16);
}

void Store16(Block& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Store32(Block& b, std::size_t at, std::uint32_t v)
{
    Store16(b, at, static_cast<std::uint16_t>(v));
    Store16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

enum class SampleKind { Pcm, Float, Other };

SampleKind KindOf(const WaveFormat& format)
{
    switch (format.formatTag) {
    case WAVE_TAG_PCM:
        return SampleKind::Pcm;
    case WAVE_TAG_IEEE_FLOAT:
        return SampleKind::Float;
    case WAVE_TAG_EXTENSIBLE:
        // The sub-formats carry the same identifiers as the media subtypes.
        // Without the whole extension the sub-format is unknown, and a
        // compressed bitstream in a PCM container would be ruined by a gain.
        if (format.length < WAVE_FORMAT_EXTENSIBLE_BYTES || format.extraSize < WAVE_EXTENSION_BYTES)
            return SampleKind::Other;
        if (format.subFormat == SUBFORMAT_ID_PCM) return SampleKind::Pcm;
        if (format.subFormat == SUBFORMAT_ID_IEEE_FLOAT) return SampleKind::Float;
        return SampleKind::Other;
    default:
        return SampleKind::Other;
    }
}

}  // namespace

WaveFormat DecodeWaveFormat(const std::uint8_t* block, std::uint32_t length)
{
    // With an 18-byte block, bytes 18 to 39 stay zero, so the valid bits, mask and sub-format come
    // out as 0 and the loads below need no length checks.
    Block b{};
    if (block != nullptr) std::memcpy(b, block, std::min<std::uint32_t>(length, sizeof b));
    WaveFormat f{};
    f.formatTag = Load16(b, WAVE_AT_TAG);
    f.channels = Load16(b, WAVE_AT_CHANNELS);
    f.samplesPerSec = Load32(b, WAVE_AT_SAMPLES_PER_SEC);
    f.avgBytesPerSec = Load32(b, WAVE_AT_AVG_BYTES_PER_SEC);
    f.blockAlign = Load16(b, WAVE_AT_BLOCK_ALIGN);
    f.bitsPerSample = Load16(b, WAVE_AT_BITS_PER_SAMPLE);
    f.extraSize = Load16(b, WAVE_AT_EXTRA_SIZE);
    f.validBitsPerSample = Load16(b, WAVE_AT_VALID_BITS);
    f.channelMask = Load32(b, WAVE_AT_CHANNEL_MASK);
    std::memcpy(f.subFormat.bytes, b + WAVE_AT_SUB_FORMAT, sizeof f.subFormat.bytes);
    f.length = length;
    return f;
}

// The fields cover bytes 0 to 39 without a gap, so a caller may pass an uninitialised block. The
// length has no place in it and must be carried separately.
void EncodeWaveFormat(const WaveFormat& format, std::uint8_t (&block)[WAVE_FORMAT_EXTENSIBLE_BYTES])
{
    Store16(block, WAVE_AT_TAG, format.formatTag);
    Store16(block, WAVE_AT_CHANNELS, format.channels);
    Store32(block, WAVE_AT_SAMPLES_PER_SEC, format.samplesPerSec);
    Store32(block, WAVE_AT_AVG_BYTES_PER_SEC, format.avgBytesPerSec);
    Store16(block, WAVE_AT_BLOCK_ALIGN, format.blockAlign);
    Store16(block, WAVE_AT_BITS_PER_SAMPLE, format.bitsPerSample);
    Store16(block, WAVE_AT_EXTRA_SIZE, format.extraSize);
    Store16(block, WAVE_AT_VALID_BITS, format.validBitsPerSample);
    Store32(block, WAVE_AT_CHANNEL_MASK, format.channelMask);
    std::memcpy(block + WAVE_AT_SUB_FORMAT, format.subFormat.bytes, sizeof format.subFormat.bytes);
}

bool ReadWaveFormat(const FormatId& formatType, const std::uint8_t* block, std::uint32_t length, WaveFormat* format)
{
    // DecodeWaveFormat would take a shorter block and report the absent fields as 0, so the
    // minimum is enforced here.
    if (!(formatType == FORMAT_ID_WAVE_FORMAT_EX) || block == nullptr || length < WAVE_FORMAT_BYTES) return false;
    *format = DecodeWaveFormat(block, length);
    return true;
}

bool IsProcessable(const WaveFormat& format)
{
    // The align test below compares bits, so no width is rounded to whole bytes: 2 channels of 16
    // bits need align 4 (32 = 32), while 12-bit mono at align 1 fails (8 against 12).
    if (format.channels == 0 || format.channels > MAX_SOURCES) return false;
    // The engine sizes a frame from the channels and the width; any other
    // block align would let it run past a sample's end or split frames.
    if (format.blockAlign == 0 ||
        format.blockAlign * 8u != static_cast<std::uint32_t>(format.channels) * format.bitsPerSample)
        return false;
    switch (KindOf(format)) {
    case SampleKind::Pcm:
        // The engine takes every 32-bit stream for float.
        return format.bitsPerSample == ONEBYTE || format.bitsPerSample == 16;
    case SampleKind::Float:
        return format.bitsPerSample == 32;
    case SampleKind::Other:
        return false;
    }
    return false;
}

std::uint32_t ChannelMaskFor(const WaveFormat& format)
{
    // The mask is read where an extensible block keeps it, whatever the tag.
    const bool extension = format.length >= WAVE_FORMAT_EXTENSIBLE_BYTES && format.extraSize >= WAVE_EXTENSION_BYTES;
    // A six-channel block whose mask is 0, or that lacks the extension, gets 0x3 like stereo.
    if (extension && format.channelMask != 0) return format.channelMask;
    return format.channels == 1 ? SPEAKER_MASK_MONO : SPEAKER_MASK_STEREO;
}
