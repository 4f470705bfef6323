// Feeds the host's WAV reader a file of any bytes, held in a block of exactly
// the file's size, and checks what it promises: an accepted file has whole
// frames of a format with channels and a rate, taken from its first format
// chunk, and a data chunk inside the file; a refusal is one printable line, whatever bytes the file's chunk ids
// hold. The format chunk of an accepted file then goes through the host's
// writer as a connection's format block would, and the header it writes,
// with the samples after it, must read back as the same format and data.
// The file's first bytes are also handed to the writer as a format block of
// their own, of any length.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "riff.h"
#include "wav_header.h"
#include "wave_layout.h"

namespace {

using fuzz::ExactBuffer;

constexpr std::size_t kMaxBlockBytes = 64;
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;

bool Printable(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= kFirstPrintable && c <= kLastPrintable; });
}

bool SameFields(const riff::FormatFields& a, const riff::FormatFields& b)
{
    return a.tag == b.tag && a.channels == b.channels && a.sampleRate == b.sampleRate && a.blockAlign == b.blockAlign &&
           a.bitsPerSample == b.bitsPerSample && a.hasExtension == b.hasExtension &&
           a.extensionBytes == b.extensionBytes && a.channelMask == b.channelMask && a.subFormatTag == b.subFormatTag;
}

// The body of the file's first format chunk, found by a plain walk of the
// RIFF chunks (sizes padded to even lengths).
std::vector<std::uint8_t> FormatChunkOf(const ExactBuffer& file)
{
    for (std::uint64_t pos = riff::kFileHeaderBytes; pos + riff::kChunkHeaderBytes <= file.size();) {
        const std::uint8_t* chunk = file.data() + pos;
        const std::uint64_t size = riff::Le32(chunk + 4);
        const std::uint64_t body = pos + riff::kChunkHeaderBytes;
        if (size > file.size() - body) break;
        if (std::memcmp(chunk, "fmt ", 4) == 0) return {file.data() + body, file.data() + body + size};
        pos = body + size + (size & 1);
    }
    return {};
}

// The header the host writes for `block`, with `data` after it, read back.
void CheckWrittenFile(const std::vector<std::uint8_t>& block, const std::uint8_t* data, std::uint64_t dataBytes,
                      std::uint64_t frames)
{
    const std::vector<std::uint8_t> body = FormatChunkBody(block);
    FUZZ_CHECK(body.size() <= block.size());
    FUZZ_CHECK(std::equal(body.begin(), body.end(), block.begin()));
    if (!FitsRiff(body.size(), dataBytes)) return;
    const std::vector<std::uint8_t> header = WavHeader(body, dataBytes, frames);
    ExactBuffer written(header.size() + dataBytes + (dataBytes & 1));
    std::memcpy(written.data(), header.data(), header.size());
    if (dataBytes > 0) std::memcpy(written.data() + header.size(), data, dataBytes);
    if (dataBytes & 1) written.data()[written.size() - 1] = 0;

    const WaveLayout layout = InspectWave(written.data(), written.size());
    FUZZ_CHECK(Printable(layout.problem));
    if (body.size() < riff::kPcmFormatBytes) {
        FUZZ_CHECK(!layout.problem.empty());
        return;
    }
    const riff::FormatFields fields = riff::ReadFormatFields(body.data(), body.size());
    FUZZ_CHECK(SameFields(layout.format, fields));
    const bool readable =
        fields.channels != 0 && fields.sampleRate != 0 && fields.blockAlign != 0 && dataBytes % fields.blockAlign == 0;
    // The check refuses more (frames that disagree with the sample width,
    // floats of other widths), never less.
    if (!readable) FUZZ_CHECK(!layout.problem.empty());
    if (!layout.problem.empty()) return;
    FUZZ_CHECK(layout.dataOffset == header.size());
    FUZZ_CHECK(layout.dataBytes == dataBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    ExactBuffer file(size);
    if (size > 0) std::memcpy(file.data(), bytes, size);

    const WaveLayout layout = InspectWave(file.data(), file.size());
    FUZZ_CHECK(Printable(layout.problem));
    FUZZ_CHECK(Printable(DescribeWaveFormat(layout.format)));
    if (layout.problem.empty()) {
        FUZZ_CHECK(layout.format.channels != 0 && layout.format.sampleRate != 0);
        FUZZ_CHECK(layout.format.blockAlign != 0 && layout.dataBytes % layout.format.blockAlign == 0);
        FUZZ_CHECK(layout.dataOffset >= riff::kFileHeaderBytes + riff::kChunkHeaderBytes);
        FUZZ_CHECK(layout.dataOffset <= size && layout.dataBytes <= size - layout.dataOffset);
        const std::vector<std::uint8_t> format = FormatChunkOf(file);
        FUZZ_CHECK(format.size() >= riff::kPcmFormatBytes);
        FUZZ_CHECK(SameFields(layout.format, riff::ReadFormatFields(format.data(), format.size())));
        CheckWrittenFile(format, file.data() + layout.dataOffset, layout.dataBytes,
                         layout.dataBytes / layout.format.blockAlign);
    }

    const std::vector<std::uint8_t> block(file.data(), file.data() + std::min(size, kMaxBlockBytes));
    CheckWrittenFile(block, file.data(), std::min<std::uint64_t>(size, kMaxBlockBytes), size);
    return 0;
}
