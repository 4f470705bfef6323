// The sizes Wine delivers a WAV file's data chunk in, through its DirectShow
// WAVE parser and its Media Foundation media source alike: the block rule
// `tarn boost --blocks wine` follows.
#pragma once

#include <cstddef>
#include <vector>

#include "stream_format.h"
#include "wav_writer.h"

namespace tarn::test {

// The engine's view of a file of this spec (8-bit, 16-bit or 32-bit float).
StreamFormat StreamFormatOf(const WavSpec& wavSpec);

// Bytes of every sample but the last.
size_t WineSampleBytes(const WavSpec& wavSpec);
// `dataBytes` cut into samples: whole ones, then what is left.
std::vector<size_t> WineSampleSizes(const WavSpec& wavSpec, size_t dataBytes);

}  // namespace tarn::test
