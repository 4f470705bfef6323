/*
 * Builds the per-channel gain table that predicts samples before limiting, and checks whether a
 * gain is in range. Both factories fill one entry per channel of the frame and pass the table to
 * the private constructor, which records whether the entries are all alike. The factories do not
 * check their gain; the range checks are separate calls.
 */
#include "gain_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "volume.h"

namespace {

bool SameGain(const ChannelGain& a, const ChannelGain& b)
{
    return a.unity == b.unity && a.fixed == b.fixed && a.linear == b.linear;
}

}  // namespace

bool BoostInRange(float boost) { return std::isfinite(boost) && boost >= 0.0f && boost < kBoostLimit; }

bool ChannelGainInRange(SampleEncoding encoding, float gainDb)
{
    const float linear = fixed_point::DecibelsToLinear(gainDb);
    // Both values are tested because a large finite dB figure can overflow the linear float.
    // Returning here also means ToQ13 sees finite values only.
    if (!std::isfinite(gainDb) || !std::isfinite(linear)) return false;
    return encoding == SampleEncoding::Float32 || fixed_point::ToQ13(linear) <= kChannelFixedGainLimit;
}

// m_uniform reads m_channels, so it must stay declared after it: members are initialized in
// declaration order. With no channels the predicate is not called, front() is not touched and the
// result is true.
GainModel::GainModel(GainPath path, std::vector<ChannelGain> channels)
    : m_path(path),
      m_channels(std::move(channels)),
      m_uniform(std::all_of(m_channels.begin(), m_channels.end(),
                            [this](const ChannelGain& g) { return SameGain(g, m_channels.front()); }))
{}

GainModel GainModel::ForBoost(const StreamFormat& format, float boost)
{
    // The mixer copies a block whose start and end factors are exactly 1.0.
    const ChannelGain gain{boost == 1.0f, fixed_point::ToQ11(boost), boost};
    return GainModel(GainPath::Mix, std::vector<ChannelGain>(static_cast<std::size_t>(format.channels), gain));
}

GainModel GainModel::ForChannelGain(const StreamFormat& format, std::uint32_t layoutMask, std::uint32_t gainMask,
                                    float gainDb)
{
    const ChannelGain unity{true, fixed_point::kQ13Unity, 1.0f};
    std::vector<ChannelGain> channels(static_cast<std::size_t>(format.channels), unity);
    // A channel is active when its bit is selected and its gain is not 0 dB;
    // slots follow the served bits upward.
    const bool active = gainDb != 0.0f;
    const float linear = fixed_point::DecibelsToLinear(gainDb);
    const ChannelGain gained{false, fixed_point::ToQ13(linear), linear};
    std::size_t slot = 0;
    for (int bit = 0; bit < MAX_SOURCES && slot < channels.size(); ++bit) {
        const std::uint32_t b = 1u << bit;
        // Slots count set layout bits, not bit numbers. With layout 0x33 and gainMask 0x10, bits
        // 0, 1 and 4 take slots 0, 1 and 2, so only the third channel is gained.
        if (!(layoutMask & b)) continue;
        if (active && (gainMask & b)) channels[slot] = gained;
        ++slot;
    }
    return GainModel(GainPath::Channel, std::move(channels));
}
