#pragma once

// The RIFF/WAVE layout the tools read and write: sizes and offsets of its
// headers and format blocks, their fields, and the problems every reader of
// a WAVE file reports in the same words.

#include <cstddef>
#include <cstdint>
#include <string>

#include "wave_format.h"

namespace riff {

inline constexpr std::uint64_t kFileHeaderBytes = 12;  // "RIFF", size, "WAVE"
inline constexpr std::uint64_t kChunkHeaderBytes = 8;  // id, size
inline constexpr std::size_t kPcmFormatBytes = 16;     // the fields every format chunk has
// The format block's layout is the filter's own (wave_format.h).
inline constexpr std::size_t kWaveFormatExBytes = WAVE_FORMAT_BYTES;  // with cbSize
inline constexpr std::size_t kExtensibleBytes = WAVE_FORMAT_EXTENSIBLE_BYTES;
inline constexpr std::size_t kCbSizeOffset = WAVE_AT_EXTRA_SIZE;
inline constexpr std::size_t kSubFormatOffset = WAVE_AT_SUB_FORMAT;

inline constexpr std::uint16_t kTagPcm = WAVE_TAG_PCM;
inline constexpr std::uint16_t kTagFloat = WAVE_TAG_IEEE_FLOAT;
inline constexpr std::uint16_t kTagExtensible = WAVE_TAG_EXTENSIBLE;

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A chunk's four-character id, quoted for messages.
std::string ChunkName(const std::uint8_t* id);

// The fields of a format chunk's body, or of a connection's format block.
struct FormatFields {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    // Tag 0xFFFE with all 40 bytes of an extensible format only: its cbSize,
    // its channel mask, and the tag its sub-format stands for (1 PCM,
    // 3 float), or 0 for a sub-format of another family.
    bool hasExtension = false;
    std::uint16_t extensionBytes = 0;
    std::uint32_t channelMask = 0;
    std::uint16_t subFormatTag = 0;
};

// `size` bytes of a format body; at least kPcmFormatBytes.
FormatFields ReadFormatFields(const std::uint8_t* body, std::size_t size);

// Chunk sizes are little-endian in RIFF, big-endian in FORM (AIFF).
enum class ByteOrder { Little, Big };

// What is wrong with a WAVE file (the rate and channels: any audio file), as
// every tool words it.
std::string ShortFormatProblem(std::uint64_t formatBytes);
std::string ZeroFrameProblem();
std::string ZeroChannelProblem();
std::string ZeroRateProblem();
std::string FloatWidthProblem(std::uint16_t bits);
std::string PartialFrameProblem(std::uint64_t dataBytes, std::uint16_t blockAlign);

}  // namespace riff
