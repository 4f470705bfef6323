#pragma once

// The engine's fixed-point rules: how gains become integers, how products are
// brought back to 32 bits, and how 8-bit and 24-bit samples map onto the
// 16-bit scale the integer paths work at. Anything that predicts the engine's
// output (the tools' statistics, the tests) uses these, not copies of them.

#include <cmath>
#include <cstdint>
#include <limits>

namespace fixed_point {

// The mixer's gains are Q11: 2048 = 1.0.
inline constexpr int kQ11Shift = 11;
inline constexpr float kQ11One = 1 << kQ11Shift;
// The channel path's gains are Q13: 8192 = 1.0.
inline constexpr int kQ13Shift = 13;
inline constexpr std::int32_t kQ13Unity = 1 << kQ13Shift;
inline constexpr double kQ13One = kQ13Unity;

inline constexpr float kDecibelsPerDecade = 20.0f;

// 8-bit samples are unsigned around this silence level.
inline constexpr std::int32_t kEightBitSilence = 128;
// (byte - 128) x Q11 gain >> 3 puts an 8-bit sample at 16-bit scale:
// 2^(11 - 3) = 256 = 2^16 / 2^8.
inline constexpr int kEightBitWorkShift = kQ11Shift - 8;
// A 16-bit-scale value goes back to 8 bits by its high byte.
inline constexpr int kEightBitOutShift = 8;
// 24-bit samples enter the channel path at 16-bit scale: 2^-8.
inline constexpr float kReadSample24Scale = 1.0f / 256.0f;

inline constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

constexpr std::int32_t Saturate32(std::int64_t v)
{
    if (v > kInt32Max) return kInt32Max;
    if (v < kInt32Min) return kInt32Min;
    return static_cast<std::int32_t>(v);
}

// Keeps -INT32_MIN out of reach, so the magnitude is always representable.
constexpr std::int32_t SaturateSymmetric32(std::int64_t v)
{
    const std::int32_t s = Saturate32(v);
    return s == kInt32Min ? -kInt32Max : s;
}

// Float to 32-bit integer, truncating toward zero; out-of-range values
// saturate and NaN gives 0, where a plain conversion would be undefined.
constexpr std::int32_t TruncateSaturate32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483648.0) return kInt32Max;
    if (v <= -2147483649.0) return kInt32Min;
    return static_cast<std::int32_t>(v);
}

// The mixer's gain: factor x 2048, the product in single precision.
constexpr std::int32_t ToQ11(float gain) { return TruncateSaturate32(gain * kQ11One); }

// The channel path's linear gain: 10^(dB/20), the division in single
// precision, the power in double, rounded to single.
inline float DecibelsToLinear(float gainDb)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(gainDb / kDecibelsPerDecade)));
}

// The channel path's Q13 gain: the linear gain x 8192 in double.
constexpr std::int32_t ToQ13(float linear) { return TruncateSaturate32(static_cast<double>(linear) * kQ13One); }

// A sample times a Q11 or Q13 gain, back at the sample's scale.
constexpr std::int32_t ScaleQ(std::int64_t sample, std::int64_t gain, int shift)
{
    return Saturate32((sample * gain) >> shift);
}

constexpr std::int32_t FromEightBit(std::uint8_t byte) { return static_cast<std::int32_t>(byte) - kEightBitSilence; }

constexpr std::uint8_t ToEightBit(std::int32_t value)
{
    return static_cast<std::uint8_t>(((value >> kEightBitOutShift) + kEightBitSilence) & 0xFF);
}

// A 24-bit sample at 16-bit scale: the signed value / 256 in single
// precision, truncated toward zero.
constexpr std::int32_t FromTwentyFourBit(std::int32_t sample)
{
    return static_cast<std::int32_t>(static_cast<float>(sample) * kReadSample24Scale);
}

// A 16-bit-scale value written back as 24 bits: a zero low byte under the
// value's two low bytes.
inline constexpr std::int32_t kTwentyFourBitOutScale = 256;
constexpr std::int32_t ToTwentyFourBit(std::int32_t value)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)) * kTwentyFourBitOutScale;
}

}  // namespace fixed_point
