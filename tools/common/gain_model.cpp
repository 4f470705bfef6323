#include "gain_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "volume.h"

namespace {

constexpr float kQ11One = 2048.0f;
constexpr double kQ13One = 8192.0;
constexpr float kDecibelsPerDecade = 20.0f;

// Float to 32-bit integer toward zero, saturating as the engine does.
std::int32_t TruncateSaturate(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

bool SameGain(const ChannelGain& a, const ChannelGain& b)
{
    return a.unity == b.unity && a.fixed == b.fixed && a.linear == b.linear;
}

}  // namespace

std::int32_t MixFixedGain(float boost) { return TruncateSaturate(boost * kQ11One); }

float ChannelLinearGain(float gainDb)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(gainDb / kDecibelsPerDecade)));
}

std::int32_t ChannelFixedGain(float gainDb)
{
    return TruncateSaturate(static_cast<double>(ChannelLinearGain(gainDb)) * kQ13One);
}

bool BoostInRange(float boost) { return std::isfinite(boost) && boost >= 0.0f && boost < kBoostLimit; }

bool ChannelGainInRange(SampleEncoding encoding, float gainDb)
{
    if (!std::isfinite(gainDb) || !std::isfinite(ChannelLinearGain(gainDb))) return false;
    return encoding == SampleEncoding::Float32 || ChannelFixedGain(gainDb) <= kChannelFixedGainLimit;
}

GainModel::GainModel(GainPath path, std::vector<ChannelGain> channels)
    : m_path(path),
      m_channels(std::move(channels)),
      m_uniform(std::all_of(m_channels.begin(), m_channels.end(),
                            [this](const ChannelGain& g) { return SameGain(g, m_channels.front()); }))
{
}

GainModel GainModel::ForBoost(const StreamFormat& format, float boost)
{
    // The mixer copies a block whose start and end factors are exactly 1.0.
    const ChannelGain gain{boost == 1.0f, MixFixedGain(boost), boost};
    return GainModel(GainPath::Mix, std::vector<ChannelGain>(static_cast<std::size_t>(format.channels), gain));
}

GainModel GainModel::ForChannelGain(const StreamFormat& format, std::uint32_t layoutMask, std::uint32_t gainMask,
                                    float gainDb)
{
    const ChannelGain unity{true, 1 << 13, 1.0f};
    std::vector<ChannelGain> channels(static_cast<std::size_t>(format.channels), unity);
    // A channel is active when its bit is selected and its gain is not 0 dB;
    // slots follow the served bits upward.
    const bool active = gainDb != 0.0f;
    std::size_t slot = 0;
    for (int bit = 0; bit < MAX_SOURCES && slot < channels.size(); ++bit) {
        const std::uint32_t b = 1u << bit;
        if (!(layoutMask & b)) continue;
        if (active && (gainMask & b)) channels[slot] = {false, ChannelFixedGain(gainDb), ChannelLinearGain(gainDb)};
        ++slot;
    }
    return GainModel(GainPath::Channel, std::move(channels));
}
