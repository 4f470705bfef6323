#pragma once

// Samples as the blocks hold them: little-endian, unaligned, IEEE-754 floats.
// Loads and stores go through memcpy, which the compiler turns into plain
// moves without the aliasing and alignment faults of a cast.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

static_assert(std::endian::native == std::endian::little, "samples are read and written in the machine's byte order");
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "float samples are IEEE-754 single precision");

namespace sample_memory {

inline constexpr std::size_t kInt16Bytes = 2;
inline constexpr std::size_t kInt24Bytes = 3;
inline constexpr std::size_t kFloatBytes = 4;

inline std::int16_t LoadInt16(const std::uint8_t* p)
{
    std::int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreInt16(std::uint8_t* p, std::int16_t v) { std::memcpy(p, &v, sizeof v); }

inline float LoadFloat(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreFloat(std::uint8_t* p, float v) { std::memcpy(p, &v, sizeof v); }

// A signed 24-bit sample, sign-extended.
inline std::int32_t LoadInt24(const std::uint8_t* p)
{
    const std::uint32_t bits =
        p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    return static_cast<std::int32_t>(bits << 8) >> 8;
}

}  // namespace sample_memory
