#pragma once

// The RIFF/WAVE layout the host reads and writes: sizes and offsets of its
// headers and format blocks, and little-endian fields.

#include <cstddef>
#include <cstdint>
#include <string>

namespace riff {

inline constexpr std::uint64_t kFileHeaderBytes = 12;  // "RIFF", size, "WAVE"
inline constexpr std::uint64_t kChunkHeaderBytes = 8;  // id, size
inline constexpr std::size_t kPcmFormatBytes = 16;     // the fields every format chunk has
inline constexpr std::size_t kWaveFormatExBytes = 18;  // with cbSize
inline constexpr std::size_t kExtensibleBytes = 40;
inline constexpr std::size_t kCbSizeOffset = 16;
inline constexpr std::size_t kSubFormatOffset = 24;

inline constexpr std::uint16_t kTagPcm = 1;
inline constexpr std::uint16_t kTagFloat = 3;
inline constexpr std::uint16_t kTagExtensible = 0xFFFE;

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// A chunk's four-character id, quoted for messages.
inline std::string ChunkName(const std::uint8_t* id)
{
    return "'" + std::string(reinterpret_cast<const char*>(id), 4) + "'";
}

}  // namespace riff
