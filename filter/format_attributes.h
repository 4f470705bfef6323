#pragma once

// An audio media type given as separate attributes, the way a Media
// Foundation type carries it (major type, subtype, counts, and an optional
// blob of format data), read into the format block the filter's judgement
// works on. Portable: the attributes are gathered by the platform's adapter.

#include <cstdint>
#include <optional>

#include "wave_format.h"

// MFMediaType_Audio, {73647561-0000-0010-8000-00AA00389B71}: the same value
// as DirectShow's audio major type.
inline constexpr FormatId MAJOR_TYPE_ID_AUDIO = {
    {0x61, 0x75, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// What a type holds; each attribute may be missing. The numbers are the
// 32-bit values the type stores, before any check of their range.
struct FormatAttributes {
    std::optional<FormatId> majorType;
    std::optional<FormatId> subtype;
    std::optional<std::uint32_t> channels;
    std::optional<std::uint32_t> samplesPerSec;
    std::optional<std::uint32_t> avgBytesPerSec;
    std::optional<std::uint32_t> blockAlign;
    std::optional<std::uint32_t> bitsPerSample;
    std::optional<std::uint32_t> validBitsPerSample;
    std::optional<std::uint32_t> channelMask;
    // The user data blob: null and 0 when the type has none.
    const std::uint8_t* userData = nullptr;
    std::uint32_t userDataLength = 0;
};

// How the user data and the attributes combine:
// - User data that is a whole WAVEFORMATEX (its 18 bytes plus exactly its
//   cbSize, tag PCM, IEEE float or extensible) is the format. Each attribute
//   present must agree with it: the subtype with its tag or sub-format, the
//   counts with its fields, valid bits and channel mask with its extension;
//   a plain block has no place for the last two, so they must be missing.
//   Attributes that are missing are taken from the block.
// - User data of exactly the 22 bytes that follow a WAVEFORMATEXTENSIBLE's
//   cbSize (valid bits, channel mask, sub-format) is that extension: its
//   sub-format must be the subtype, its mask and valid bits those of the
//   attributes present; it gives them where they are missing.
// - No user data, or an empty blob: the attributes alone.
// - Any other user data is refused: it cannot be judged.
// Without a whole WAVEFORMATEX the subtype, channels, sample rate, average
// bytes per second, block align and bits per sample must all be present.
// The major type must be audio. A value that does not fit its field in a
// format block is refused.
//
// The block made: plain (tag PCM or IEEE float, cbSize 0) when the subtype is
// one of those two, there are at most two channels and neither a channel
// mask nor valid bits is given; otherwise extensible, with the subtype as
// its sub-format. A whole WAVEFORMATEX in the user data is kept as it is.
// False, leaving `format` as it was, when the type is refused.
bool WaveFormatFromAttributes(const FormatAttributes& attributes, WaveFormat* format);

// Whether two formats describe the same stream: the same kind of samples
// (told by the tag or the sub-format), channels, rate, average bytes, block
// align, bits, valid bits (0 meaning all of them) and channel mask (0 where
// a block has none). A plain and an extensible block can be the same stream.
bool SameStream(const WaveFormat& a, const WaveFormat& b);

// The buffer size both the filter and the transform report for a stream:
// the bytes of 32 ms (average bytes per second x 32 / 1000, in unsigned
// 32-bit arithmetic, rounded down), rounded down to whole frames; 0 for a
// block align of 0.
std::uint32_t BufferBytesFor(const WaveFormat& format);
