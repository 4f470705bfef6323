#pragma once

// Planar host buffers for the plugins' tests, and the engine driven over the
// same audio the way the filter drives it, as the reference.

#include <cstdint>
#include <vector>

#include "boost_processor.h"
#include "plugin_layout.h"
#include "volume.h"

namespace plugin_test {

using Planar = std::vector<std::vector<float>>;

// A tone, loud enough at boosts above 1.5 for the limiter to act, with each
// channel in another phase.
Planar Tone(std::int32_t channels, std::int32_t frames, float amplitude);

// Connects the processor's ports to the given buffers (inputs and outputs may
// be the same) and the two control values.
void Connect(BoostProcessor& p, Planar& inputs, Planar& outputs, float& boost, float& limited);

// What the filter makes of one block: the block interleaved, boosted as one
// media sample from startGain to endGain, and returned planar.
Planar FilterBlock(VolumeAdjustment& engine, std::int32_t sampleRate, const Planar& block, std::int32_t offset,
                   std::int32_t frames, float startGain, float endGain);

// The frames [offset, offset + frames) of each channel.
Planar Slice(const Planar& audio, std::int32_t offset, std::int32_t frames);
void Append(Planar& audio, const Planar& more);

// Equal bit for bit, NaN and -0.0 included.
bool SameBits(const Planar& a, const Planar& b);

}  // namespace plugin_test
