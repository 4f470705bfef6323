/*
 * Builds a replacement header for a plain-PCM file and serves it, followed by the file's data
 * chunk, as one run of bytes. The constructor encodes the file's fields as an extensible format
 * block and wraps it with WavHeader. Read then answers from that header or straight from the
 * file's bytes, which are pointed at and not copied. PlainFormatBlock turns the same fields back
 * into a plain block for the output.
 */
#include "presented_wave.h"

#include <algorithm>
#include <cstring>

#include "riff.h"
#include "wav_header.h"
#include "wave_format.h"

namespace {

// A plain chunk carries no speaker positions; the parser takes none.
constexpr std::uint32_t kNoSpeakerPositions = 0;

WaveFormat PlainFields(const WaveFormatFields& f)
{
    WaveFormat format{};
    format.formatTag = riff::kTagPcm;
    format.channels = f.channels;
    format.samplesPerSec = f.sampleRate;
    // Computed from the other two fields, not taken from the file: 48000 Hz with 6-byte frames
    // gives 288000.
    format.avgBytesPerSec = f.sampleRate * f.blockAlign;
    format.blockAlign = f.blockAlign;
    format.bitsPerSample = f.bitsPerSample;
    format.length = WAVE_FORMAT_BYTES;
    return format;
}

std::vector<std::uint8_t> ExtensibleFormatBody(const WaveFormatFields& f)
{
    WaveFormat format = PlainFields(f);
    format.formatTag = riff::kTagExtensible;
    format.extraSize = WAVE_EXTENSION_BYTES;
    format.validBitsPerSample = f.bitsPerSample;
    format.channelMask = kNoSpeakerPositions;
    format.subFormat = SUBFORMAT_ID_PCM;
    format.length = WAVE_FORMAT_EXTENSIBLE_BYTES;
    std::uint8_t block[WAVE_FORMAT_EXTENSIBLE_BYTES];
    EncodeWaveFormat(format, block);
    return {std::begin(block), std::end(block)};
}

}  // namespace

PresentedWave::PresentedWave(const WaveLayout& layout, const std::uint8_t* fileBytes)
    : m_data(fileBytes + layout.dataOffset), m_dataBytes(layout.dataBytes)
{
    m_header = WavHeader(ExtensibleFormatBody(layout.format), m_dataBytes, m_dataBytes / layout.format.blockAlign);
}

std::size_t PresentedWave::Read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const
{
    std::size_t copied = 0;
    if (offset < m_header.size()) {
        copied = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_header.size() - offset));
        std::memcpy(out, m_header.data() + offset, copied);
        offset += copied;
    }
    // With a 68-byte header, 100 bytes from offset 60 are 8 from the header and 92 from the start
    // of the data. A request that ends inside the header makes this subtraction wrap, so the
    // copied == count test below must come before any use of inData.
    const std::uint64_t inData = offset - m_header.size();
    if (copied == count || inData >= m_dataBytes) return copied;
    const auto fromData = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, m_dataBytes - inData));
    std::memcpy(out + copied, m_data + inData, fromData);
    return copied + fromData;
}

bool CanPresentAsExtensible(const WaveLayout& layout)
{
    return layout.format.tag == riff::kTagPcm && layout.filterTakes;
}

std::vector<std::uint8_t> PlainFormatBlock(const WaveFormatFields& format)
{
    std::uint8_t block[WAVE_FORMAT_EXTENSIBLE_BYTES];
    EncodeWaveFormat(PlainFields(format), block);
    return {block, block + WAVE_FORMAT_BYTES};
}
