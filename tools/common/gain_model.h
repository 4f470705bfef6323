#pragma once

// What each sample would become through the gain alone, before the limiter:
// the engine's own fixed-point or float product. Where the output differs
// from it, the limiter changed the sample. Pure arithmetic, so a host that
// only sees the input and the output (the filter in a graph) can count too.

#include <cstdint>
#include <vector>

#include "fixed_point.h"
#include "stream_format.h"

enum class GainPath {
    Mix,      // the mixer: one boost factor, 2048 = 1.0 for integer samples
    Channel,  // the channel gain path: dB per channel, 8192 = 1.0
};

struct ChannelGain {
    bool unity;          // passed unchanged: boost exactly 1.0, 0 dB, or not served
    std::int32_t fixed;  // the mixer's Q11 or the channel path's Q13 gain
    float linear;        // the float gain
};

// A boost factor the mixer's fixed point holds: finite, 0 or more and below
// 2^20 (2^20 x 2048 leaves 32 bits).
inline constexpr float kBoostLimit = 1 << (31 - fixed_point::kQ11Shift);
bool BoostInRange(float boost);

// The 16-bit and 24-bit channel path multiplies a 16-bit-range sample by the
// Q13 gain in 32 bits: gains up to 8.0 (+18.06 dB) fit. Float gains only need
// to be finite.
inline constexpr std::int32_t kChannelFixedGainLimit = 8 * fixed_point::kQ13Unity;
bool ChannelGainInRange(SampleEncoding encoding, float gainDb);

// What the mixer's float sum makes of one sample at one gain: the sum starts
// at +0.0, which turns a product of -0.0 into +0.0.
inline float MixedFloatGainAlone(float x, float gain) { return 0.0f + x * gain; }

class GainModel {
public:
    static GainModel ForBoost(const StreamFormat& format, float boost);
    // layoutMask as the channel path takes it (ChannelLayoutMask); gainMask
    // selects the channels that get gainDb.
    static GainModel ForChannelGain(const StreamFormat& format, std::uint32_t layoutMask, std::uint32_t gainMask,
                                    float gainDb);

    GainPath Path() const { return m_path; }
    const std::vector<ChannelGain>& Channels() const { return m_channels; }
    // Every channel has the same gain (always on the boost path), so a block
    // can be scanned as one run of samples instead of channel by channel.
    bool Uniform() const { return m_uniform; }

private:
    GainModel(GainPath path, std::vector<ChannelGain> channels);

    GainPath m_path;
    std::vector<ChannelGain> m_channels;  // one per channel of the frame
    bool m_uniform;
};
