/*
 * Derives sizes and levels from a stream format, without any state. Bits per sample lead to bytes
 * per sample, then per frame, then per second, so an encoding's width is stated in one switch.
 */
#include "stream_format.h"

namespace {

// The limiter keeps integer work values within this, on the 16-bit scale.
constexpr double kIntegerCeiling = 32766.0;
constexpr double kSixteenBitFullScale = 32768.0;

}  // namespace

std::int32_t BitsPerSample(SampleEncoding encoding)
{
    switch (encoding) {
    case SampleEncoding::Unsigned8:
        return 8;
    case SampleEncoding::Signed16:
        return 16;
    case SampleEncoding::Signed24:
        return 24;
    case SampleEncoding::Float32:
        return 32;
    }
    // Reached only by a value outside the enumerators; BlockAlign then becomes 0, which
    // ComputeBlockSize refuses.
    return 0;
}

std::int32_t BytesPerSample(SampleEncoding encoding) { return BitsPerSample(encoding) / 8; }

const char* EncodingName(SampleEncoding encoding)
{
    switch (encoding) {
    case SampleEncoding::Unsigned8:
        return "u8";
    case SampleEncoding::Signed16:
        return "s16";
    case SampleEncoding::Signed24:
        return "s24";
    case SampleEncoding::Float32:
        return "f32";
    }
    return "?";
}

std::uint32_t BlockAlign(const StreamFormat& format)
{
    return static_cast<std::uint32_t>(format.channels) * static_cast<std::uint32_t>(BytesPerSample(format.encoding));
}

std::uint64_t AvgBytesPerSec(const StreamFormat& format)
{
    // The rate is widened before the multiplication; a 32-bit product could wrap and pass the
    // callers' limit unnoticed.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(format.sampleRate)) * BlockAlign(format);
}

double CeilingLevel(SampleEncoding encoding)
{
    // For integer encodings this is 32766 / 32768, about 0.99994.
    return encoding == SampleEncoding::Float32 ? 1.0 : kIntegerCeiling / kSixteenBitFullScale;
}
