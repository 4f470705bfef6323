#pragma once

// The record's slots: MAX_SOURCES sources, work buffers and channels, the
// channels addressed by speaker-mask bits 0..10.

#include <bit>
#include <cstdint>

#include "volume.h"

namespace slots {

inline constexpr std::uint32_t kServedMaskBits = (1u << MAX_SOURCES) - 1;

inline int ServedChannelCount(std::uint32_t mask) { return std::popcount(mask & kServedMaskBits); }

// A count of slots as the arrays can hold it.
inline std::int32_t ClampCount(std::int32_t count)
{
    return count < 0 ? 0 : (count > MAX_SOURCES ? MAX_SOURCES : count);
}

}  // namespace slots
