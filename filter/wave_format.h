#pragma once

// Reading and judging the WAVEFORMATEX block of an audio media type from its
// bytes, on any platform: fixed-width fields read little-endian, and nothing
// read past the length the block declares. The filter's media-type readers
// (audio_format.h) are thin adapters over these.

#include <cstddef>
#include <cstdint>

// A 16-byte identifier (a format type or a sub-format), in its memory layout.
struct FormatId {
    std::uint8_t bytes[16];

    friend bool operator==(const FormatId&, const FormatId&) = default;
};

// FORMAT_WaveFormatEx, {05589F81-C356-11CE-BF01-00AA0055595A}.
inline constexpr FormatId FORMAT_ID_WAVE_FORMAT_EX = {
    {0x81, 0x9F, 0x58, 0x05, 0x56, 0xC3, 0xCE, 0x11, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// The PCM and IEEE float sub-formats, {00000001-...} and {00000003-0000-0010-8000-00AA00389B71}.
inline constexpr FormatId SUBFORMAT_ID_PCM = {
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr FormatId SUBFORMAT_ID_IEEE_FLOAT = {
    {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

inline constexpr std::uint16_t WAVE_TAG_PCM = 1;
inline constexpr std::uint16_t WAVE_TAG_IEEE_FLOAT = 3;
inline constexpr std::uint16_t WAVE_TAG_EXTENSIBLE = 0xFFFE;

// Sizes of a WAVEFORMATEX and of a WAVEFORMATEXTENSIBLE block in bytes, and
// the cbSize that covers the extension between them.
inline constexpr std::uint32_t WAVE_FORMAT_BYTES = 18;
inline constexpr std::uint32_t WAVE_FORMAT_EXTENSIBLE_BYTES = 40;
inline constexpr std::uint32_t WAVE_EXTENSION_BYTES = WAVE_FORMAT_EXTENSIBLE_BYTES - WAVE_FORMAT_BYTES;

// Byte offsets of the fields in a WAVEFORMATEXTENSIBLE block.
inline constexpr std::size_t WAVE_AT_TAG = 0;
inline constexpr std::size_t WAVE_AT_CHANNELS = 2;
inline constexpr std::size_t WAVE_AT_SAMPLES_PER_SEC = 4;
inline constexpr std::size_t WAVE_AT_AVG_BYTES_PER_SEC = 8;
inline constexpr std::size_t WAVE_AT_BLOCK_ALIGN = 12;
inline constexpr std::size_t WAVE_AT_BITS_PER_SAMPLE = 14;
inline constexpr std::size_t WAVE_AT_EXTRA_SIZE = 16;
inline constexpr std::size_t WAVE_AT_VALID_BITS = 18;
inline constexpr std::size_t WAVE_AT_CHANNEL_MASK = 20;
inline constexpr std::size_t WAVE_AT_SUB_FORMAT = 24;

inline constexpr std::uint32_t SPEAKER_MASK_MONO = 0x4;    // front centre
inline constexpr std::uint32_t SPEAKER_MASK_STEREO = 0x3;  // front left and right

// The fields of a WAVEFORMATEXTENSIBLE as far as a block holds them; bytes
// past its end read as 0.
struct WaveFormat {
    std::uint16_t formatTag;
    std::uint16_t channels;
    std::uint32_t samplesPerSec;
    std::uint32_t avgBytesPerSec;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    std::uint16_t extraSize;  // cbSize: the bytes that follow the 18 of a WAVEFORMATEX
    std::uint16_t validBitsPerSample;
    std::uint32_t channelMask;
    FormatId subFormat;
    std::uint32_t length;  // the block's declared length; may be more than was read
};

// Decodes the first min(length, 40) bytes of `block` (which may be null only
// when length is 0) and records `length`.
WaveFormat DecodeWaveFormat(const std::uint8_t* block, std::uint32_t length);

// Writes the 40 bytes of a WAVEFORMATEXTENSIBLE block holding the fields.
void EncodeWaveFormat(const WaveFormat& format, std::uint8_t (&block)[WAVE_FORMAT_EXTENSIBLE_BYTES]);

// False, leaving `format` as it was, when the type is not FORMAT_WaveFormatEx
// or the block is missing or shorter than a WAVEFORMATEX.
bool ReadWaveFormat(const FormatId& formatType, const std::uint8_t* block, std::uint32_t length, WaveFormat* format);

// Whether the gain engine processes a stream of this format correctly: 1 to 11
// channels, whole frames of channels x bitsPerSample / 8 bytes, and 8-bit or
// 16-bit PCM or 32-bit float, told by the tag or by the extensible sub-format.
bool IsProcessable(const WaveFormat& format);

// The speaker mask the engine's channel path takes for the format: its
// channelMask when the block holds the whole extension and the mask is not 0,
// else front centre for one channel and front left and right otherwise.
std::uint32_t ChannelMaskFor(const WaveFormat& format);
