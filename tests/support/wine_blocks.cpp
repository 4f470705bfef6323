/*
 * Works out how Wine's WAVE parser cuts a file's data into samples, by handing the wave format to
 * ComputeBlockSize and slicing the data length by its answer.
 */
#include "wine_blocks.h"

#include <algorithm>

#include "block_size.h"

namespace tarn::test {

StreamFormat StreamFormatOf(const WavSpec& wavSpec)
{
    const bool isFloat = wavSpec.encoding == WavEncoding::Float || wavSpec.encoding == WavEncoding::ExtensibleFloat;
    // Integer PCM other than 8-bit, 24 and 32 bits included, is described as Signed16.
    const SampleEncoding encoding = isFloat                      ? SampleEncoding::Float32
                                    : wavSpec.bitsPerSample == 8 ? SampleEncoding::Unsigned8
                                                                 : SampleEncoding::Signed16;
    return {static_cast<int32_t>(wavSpec.sampleRate), wavSpec.channels, encoding};
}

size_t WineSampleBytes(const WavSpec& wavSpec)
{
    return ComputeBlockSize({BlockRuleKind::WineParser, 0}, StreamFormatOf(wavSpec)).bytes;
}

std::vector<size_t> WineSampleSizes(const WavSpec& wavSpec, size_t dataBytes)
{
    const size_t block = WineSampleBytes(wavSpec);
    std::vector<size_t> sizes;
    // The last size is what remains: 10 bytes in blocks of 4 would give 4, 4 and 2.
    for (size_t at = 0; at < dataBytes; at += block) sizes.push_back(std::min(block, dataBytes - at));
    return sizes;
}

}  // namespace tarn::test
