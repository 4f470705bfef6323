#pragma once

// How a stream is cut into media samples. The filter's own buffer size is
// 32 ms of the stream rounded down to whole frames; Wine's WAVE parser
// delivers max(4096, nAvgBytesPerSec / 25) bytes rounded down to whole frames.
// Block sizes change the limiter's results, so a caller that wants the same
// bytes as a given graph picks the same rule.

#include <cstdint>
#include <string>

#include "stream_format.h"

enum class BlockRuleKind {
    Milliseconds,  // nAvgBytesPerSec x ms / 1000, in unsigned 32-bit arithmetic
    Bytes,         // a fixed byte count
    WineParser,    // what Wine's WAVE parser delivers
};

struct BlockRule {
    BlockRuleKind kind;
    std::uint32_t value;  // milliseconds or bytes; unused for WineParser
};

inline constexpr std::uint32_t kDefaultBlockMs = 32;
inline constexpr BlockRule kDefaultBlockRule{BlockRuleKind::Milliseconds, kDefaultBlockMs};

// Wine's parser: at least this many bytes per sample, else 1/25 s.
inline constexpr std::uint32_t kWineMinSampleBytes = 4096;
inline constexpr std::uint32_t kWineSamplesPerSecond = 25;

// Largest block taken, in samples (all channels): far above any graph's
// buffers, and small enough that the engine's 32-bit counts always hold.
inline constexpr std::int64_t kMaxBlockSamples = std::int64_t{1} << 24;

enum class BlockSizeError {
    None,
    LessThanOneFrame,  // a byte count below one frame
    TooLong,           // above kMaxBlockSamples, or beyond 32-bit byte counts
};

struct BlockSize {
    std::int32_t frames;
    std::uint32_t bytes;  // frames x block align
    BlockSizeError error;
};

BlockSize ComputeBlockSize(const BlockRule& rule, const StreamFormat& format);

// "32 ms", "5000 bytes" or "wine".
std::string DescribeBlockRule(const BlockRule& rule);
