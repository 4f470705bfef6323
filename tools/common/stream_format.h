#pragma once

// A stream as the engine sees it: interleaved little-endian frames of one of
// the engine's four sample encodings.

#include <cstdint>

enum class SampleEncoding {
    Unsigned8,  // 128 is silence
    Signed16,
    Signed24,  // packed in 3 bytes
    Float32,   // full scale 1.0
};

struct StreamFormat {
    std::int32_t sampleRate;
    std::int32_t channels;
    SampleEncoding encoding;
};

std::int32_t BitsPerSample(SampleEncoding encoding);
std::int32_t BytesPerSample(SampleEncoding encoding);
// "u8", "s16", "s24" or "f32".
const char* EncodingName(SampleEncoding encoding);

// Bytes per frame, as a WAVEFORMATEX's nBlockAlign.
std::uint32_t BlockAlign(const StreamFormat& format);
// Bytes per second, as a WAVEFORMATEX's nAvgBytesPerSec: rate x block align.
// Computed in 64 bits; a format whose figure needs more than 32 bits has no
// WAVEFORMATEX and is refused by the callers.
std::uint64_t AvgBytesPerSec(const StreamFormat& format);

// The limiter's ceiling as a fraction of full scale: 32766 on the 16-bit
// scale for every integer encoding, 1.0 for float.
double CeilingLevel(SampleEncoding encoding);
