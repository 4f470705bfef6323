#pragma once

// The engine driven over a stream block by block: the mixer as the filter
// drives it for every media sample, and the channel gain path as an
// application drives it through the filter's ProcessBuffer. No file I/O:
// callers hand in blocks of interleaved bytes in the engine's encoding.

#include <cstdint>
#include <vector>

#include "stream_format.h"
#include "volume.h"

// The mixer refuses faster streams, and the filter then passes them on
// unchanged.
inline constexpr std::int32_t kMixerHighestRate = MIX_HIGHEST_SAMPLE_RATE;

class BoostBlocks {
public:
    // As a new filter after SetBoost(boost): the first block starts and ends
    // at `boost`.
    BoostBlocks(const StreamFormat& format, float boost);

    // One media sample, in place: SetMixFormat, AddSource from the current
    // factor to itself, Mix. A block starts where the last one ended, and
    // SetBoost moves both ends at once, so no block ramps. Returns the first
    // status that is not S_OK, else S_OK.
    HRESULT ProcessBlock(std::uint8_t* block, std::int32_t frames);
    // The same block read from `source` and written to `destination`, which
    // must not overlap: the mixer writes another block as it writes its
    // source, so the output is the same and no copy of the input is made.
    HRESULT ProcessBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t frames);

    // As the filter's SetBoost: both the start and the end of the next block.
    void SetBoost(float boost);

private:
    StreamFormat m_format;
    float m_boost;
    VolumeAdjustment m_engine;
};

// Bits 0..10 of a speaker mask: the positions the engine's channel path serves.
inline constexpr std::uint32_t kServedSpeakerBits = (1u << MAX_SOURCES) - 1;

// The speakers a stream of `channels` channels carries when its file names
// none, as a WAVE extensible mask assigns them: front centre (4) for mono,
// else the lowest `channels` speaker bits (front left and right for stereo).
std::uint32_t StandardLayoutMask(std::int32_t channels);

// The speaker mask the channel path takes for a stream: the file's own mask,
// or the standard layout when it has none; then only its lowest `channels`
// set bits, since a mask may name more speakers than the stream carries.
std::uint32_t ChannelLayoutMask(std::uint32_t fileMask, std::int32_t channels);

// The channels of a frame that the channel path serves: the layout's set bits
// among 0..10. Channels follow the mask's bit order, so these lead the frame;
// the ones after them (unnamed, or above bit 10) pass untouched.
std::int32_t ServedChannels(std::uint32_t layoutMask);

class ChannelGainBlocks {
public:
    // SetChannelFormat(layoutMask), then SetGainDb(gainMask, gainDb).
    ChannelGainBlocks(const StreamFormat& format, std::uint32_t layoutMask, std::uint32_t gainMask, float gainDb);

    // SetChannelFormat's status: S_OK unless the depth or the memory failed.
    HRESULT Status() const { return m_status; }

    // One buffer, in place, through ProcessChannels. Channels beyond the
    // served ones are left as they are.
    HRESULT ProcessBlock(std::uint8_t* block, std::int32_t frames);
    // The buffer copied from `source` to `destination` (not overlapping it),
    // then processed there, as the filter's ProcessBuffer does.
    HRESULT ProcessBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t frames);

private:
    StreamFormat m_format;
    std::int32_t m_served;
    HRESULT m_status;
    std::vector<std::uint8_t> m_packed;  // the served channels, when others follow them
    VolumeAdjustment m_engine;
};
