#pragma once

// One media sample boosted in place, the way the filter and the transform
// boost every sample they pass on. Portable.

#include <cstdint>

#include "volume.h"
#include "wave_format.h"

// The block's whole frames (length / block align; a trailing partial frame
// keeps its bytes) through the engine as its one source, ramping from
// startGain to endGain, mixed over itself. A format the engine would get
// wrong (IsProcessable) leaves the block as it is.
void BoostMediaSample(VolumeAdjustment& engine, const WaveFormat& format, std::uint8_t* block, std::uint32_t length,
                      float startGain, float endGain);
