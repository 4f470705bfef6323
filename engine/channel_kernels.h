#pragma once

// The channel path's block loops: interleaved frames to the planar work
// values of the active channels (gather) and back (scatter), one loop per
// sample format and channel count. Internal to the engine.

#include <cstdint>

#include "volume.h"

namespace channel_kernels {

// The channels a call works on, chosen once per call: the k-th active channel
// sits at `slot[k]` within a frame of `channels` samples.
struct ActiveChannels {
    std::int32_t channels;
    std::int32_t count;
    std::int32_t slot[MAX_SOURCES];
    std::int32_t q13[MAX_SOURCES];
    float gain[MAX_SOURCES];
};

// The work values of 16-bit and 24-bit samples: each read at 16-bit scale and
// scaled as ScaleQ(v, q13, 13).
void Gather16(const std::uint8_t* src, std::int32_t frames, const ActiveChannels& active, std::int32_t* const* work);
void Gather24(const std::uint8_t* src, std::int32_t frames, const ActiveChannels& active, std::int32_t* const* work);
void GatherFloat(const std::uint8_t* src, std::int32_t frames, const ActiveChannels& active, float* const* work);

// The active channels' samples of dst rewritten; the others keep their bytes.
void Scatter16(const std::int32_t* const* work, std::int32_t frames, const ActiveChannels& active, std::uint8_t* dst);
void Scatter24(const std::int32_t* const* work, std::int32_t frames, const ActiveChannels& active, std::uint8_t* dst);
void ScatterFloat(const float* const* work, std::int32_t frames, const ActiveChannels& active, std::uint8_t* dst);

}  // namespace channel_kernels
