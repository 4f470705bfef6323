/*
 * Turns a block rule and a stream format into a whole number of frames and the matching byte
 * count. Each rule is first reduced to a byte count, which one helper rounds down to frames and
 * checks against the limits. A refusal carries zero frames and bytes with its error code.
 */
#include "block_size.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t kMillisecondsPerSecond = 1000;
constexpr std::uint64_t kMaxByteCount = std::numeric_limits<std::uint32_t>::max();

// Whole frames of `bytes`; one frame at the least when `atLeastOne`.
BlockSize FromBytes(std::uint64_t bytes, const StreamFormat& format, bool atLeastOne)
{
    const std::uint64_t align = BlockAlign(format);
    // Frames of zero bytes would make the division below fail, so they are refused here with the
    // same error as an oversized count.
    if (align == 0 || bytes > kMaxByteCount) return {0, 0, BlockSizeError::TooLong};
    std::uint64_t frames = bytes / align;
    if (frames == 0) {
        if (!atLeastOne) return {0, 0, BlockSizeError::LessThanOneFrame};
        frames = 1;
    }
    if (frames * static_cast<std::uint64_t>(format.channels) > static_cast<std::uint64_t>(kMaxBlockSamples))
        return {0, 0, BlockSizeError::TooLong};
    return {static_cast<std::int32_t>(frames), static_cast<std::uint32_t>(frames * align), BlockSizeError::None};
}

}  // namespace

BlockSize ComputeBlockSize(const BlockRule& rule, const StreamFormat& format)
{
    const std::uint64_t avg = AvgBytesPerSec(format);
    // This bound also keeps the product below within 64 bits, since both of its factors are then
    // under 2^32.
    if (avg > kMaxByteCount) return {0, 0, BlockSizeError::TooLong};
    switch (rule.kind) {
    case BlockRuleKind::Milliseconds: {
        // The product is the 32-bit one as long as it fits; past that the
        // unsigned arithmetic would wrap to a meaningless size.
        const std::uint64_t product = avg * rule.value;
        if (product > kMaxByteCount) return {0, 0, BlockSizeError::TooLong};
        // For 44100 Hz s16 stereo, 32 ms gives 5644800 / 1000 = 5644 bytes, or 1411 frames. A rule
        // of 0 ms still yields one frame.
        return FromBytes(product / kMillisecondsPerSecond, format, true);
    }
    case BlockRuleKind::Bytes:
        return FromBytes(rule.value, format, false);
    case BlockRuleKind::WineParser:
        // 44100 Hz s16 stereo gives 176400 / 25 = 7056 bytes, or 1764 frames; 8000 Hz u8 mono
        // gives only 320, so the minimum of 4096 applies.
        return FromBytes(std::max<std::uint64_t>(kWineMinSampleBytes, avg / kWineSamplesPerSecond), format, false);
    }
    return {0, 0, BlockSizeError::TooLong};
}

std::string DescribeBlockRule(const BlockRule& rule)
{
    switch (rule.kind) {
    case BlockRuleKind::Milliseconds:
        return std::to_string(rule.value) + " ms";
    case BlockRuleKind::Bytes:
        return std::to_string(rule.value) + " bytes";
    case BlockRuleKind::WineParser:
        return "wine";
    }
    return "?";
}
