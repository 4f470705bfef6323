/*
 * Hands one sample's buffer to the gain engine as a count of whole frames.
 */
#include "sample_boost.h"

void BoostMediaSample(VolumeAdjustment& engine, const WaveFormat& format, std::uint8_t* block, std::uint32_t length,
                      float startGain, float endGain)
{
    // The format test also protects the division below, since a processable format has a nonzero
    // block align.
    if (block == nullptr || !IsProcessable(format)) return;
    const std::uint32_t frames = length / format.blockAlign;
    engine.BoostInPlace(block, static_cast<std::int32_t>(format.samplesPerSec), format.channels, format.bitsPerSample,
                        static_cast<std::int32_t>(frames), startGain, endGain);
}
