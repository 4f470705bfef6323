/*
 * Writes the samples into a WAV file as they arrive and compares them with the input on the way.
 * Begin checks the format, writes the header and sets up the statistics; Take appends bytes and
 * feeds whole frames to those statistics; Commit finishes the file. Begin must succeed before
 * samples are taken, since it fills the format and statistics that Take uses. The first failure is
 * kept in m_failure and makes every later Begin or Take refuse.
 */
#include "streamed_output.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "gain_model.h"
#include "riff.h"
#include "tool_error.h"
#include "wav_header.h"

namespace {

// The engine's encoding of the samples as they arrived, from the
// connection's format block.
std::optional<StreamFormat> ArrivedFormat(const std::vector<std::uint8_t>& block)
{
    if (block.size() < riff::kWaveFormatExBytes) return std::nullopt;
    const riff::FormatFields f = riff::ReadFormatFields(block.data(), block.size());
    // An extensible block names its real encoding in the subformat, so its own tag says nothing
    // about float or integer.
    const bool isFloat = f.tag == riff::kTagExtensible ? f.subFormatTag == riff::kTagFloat : f.tag == riff::kTagFloat;
    // Signed16 is the starting value, so 16-bit integer samples pass through the tests below
    // unchanged, while 24-bit integer or 64-bit float ones end in nullopt.
    StreamFormat format{static_cast<std::int32_t>(f.sampleRate), f.channels, SampleEncoding::Signed16};
    if (isFloat && f.bitsPerSample == 32)
        format.encoding = SampleEncoding::Float32;
    else if (!isFloat && f.bitsPerSample == 8)
        format.encoding = SampleEncoding::Unsigned8;
    else if (isFloat || f.bitsPerSample != 16)
        return std::nullopt;
    // The statistics step through the bytes by BlockAlign(format), so a block that declares
    // another frame size is refused.
    if (f.blockAlign != BlockAlign(format)) return std::nullopt;
    return format;
}

bool SameFormat(const std::optional<StreamFormat>& a, const StreamFormat& b)
{
    return a && a->sampleRate == b.sampleRate && a->channels == b.channels && a->encoding == b.encoding;
}

}  // namespace

StreamedOutput::StreamedOutput(PendingOutput& output, const std::uint8_t* inputSamples, std::uint64_t dataBytes,
                               float boost)
    : m_output(output), m_input(inputSamples), m_expected(dataBytes), m_boost(boost)
{}

template <class Step>
bool StreamedOutput::Guarded(Step step)
{
    // Keeps the first failure as the one reported; later steps do not run.
    if (!m_failure.empty()) return false;
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        m_failure = "out of memory";
    } catch (const std::exception& e) {
        m_failure = e.what();
    }
    return false;
}

bool StreamedOutput::Begin(const std::vector<std::uint8_t>& formatBlock)
{
    return Guarded([&] {
        const std::optional<StreamFormat> format = ArrivedFormat(formatBlock);
        if (!format) throw ToolError("the samples arrived in a format the filter does not process");
        const std::vector<std::uint8_t>& fileBlock = m_fileFormat.empty() ? formatBlock : m_fileFormat;
        // The samples are written unconverted, so a substituted header block must describe the
        // same rate, channels and encoding.
        if (!SameFormat(ArrivedFormat(fileBlock), *format))
            throw ToolError("the samples arrived in another format than the file's");
        const std::vector<std::uint8_t> body = FormatChunkBody(fileBlock);
        // Tested before the header is made, because WavHeader keeps only the low 32 bits of its
        // sizes.
        if (!FitsRiff(body.size(), m_expected)) throw ToolError("the output would be too large for a WAV file");
        const std::uint64_t frames = m_expected / BlockAlign(*format);
        const std::vector<std::uint8_t> header = WavHeader(body, m_expected, frames);
        m_output.Write(header.data(), header.size());
        m_format = *format;
        // The frame count is raised to at least 1, which matters for an empty data chunk.
        m_stats.emplace(*format, GainModel::ForBoost(*format, m_boost),
                        std::max<std::int64_t>(1, static_cast<std::int64_t>(frames)));
    });
}

bool StreamedOutput::Take(const std::uint8_t* bytes, std::size_t count)
{
    // Bytes past the data chunk's size are only counted: the run fails.
    const std::uint64_t room = m_expected - std::min(m_delivered, m_expected);
    // With 10 bytes expected and 8 delivered, a sample of 6 has 2 kept, and m_delivered becomes
    // 14, which shows the surplus to whoever compares it.
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
    m_delivered += count;
    if (kept == 0) return m_failure.empty();
    return Guarded([&] {
        m_output.Write(bytes, kept);
        AddToStats(bytes, kept);
    });
}

// Whole frames go to the statistics; a frame split between samples waits for
// its rest.
void StreamedOutput::AddToStats(const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t frameBytes = BlockAlign(m_format);
    // With 4-byte frames and two samples of 6 bytes, the first gives one frame and leaves 2 bytes
    // here. The second completes that frame with 2 bytes and gives one more from its remaining 4.
    if (!m_partialFrame.empty()) {
        const std::size_t taken = std::min(count, frameBytes - m_partialFrame.size());
        m_partialFrame.insert(m_partialFrame.end(), bytes, bytes + taken);
        bytes += taken;
        count -= taken;
        if (m_partialFrame.size() < frameBytes) return;
        AddFrames(m_partialFrame.data(), 1);
        m_partialFrame.clear();
    }
    const std::size_t frames = count / frameBytes;
    AddFrames(bytes, frames);
    m_partialFrame.assign(bytes + frames * frameBytes, bytes + count);
}

void StreamedOutput::AddFrames(const std::uint8_t* processed, std::size_t frames)
{
    if (frames == 0) return;
    // m_statsBytes advances by whole frames only, which keeps the input position level with the
    // processed frames however the stream was split.
    m_stats->Add(m_input + m_statsBytes, processed, static_cast<std::int64_t>(frames));
    m_statsBytes += frames * BlockAlign(m_format);
}

void StreamedOutput::Commit()
{
    // Call only after Delivered() has been found equal to the input's data size: the pad follows
    // the bytes delivered, while the header states the expected size.
    if (m_delivered & 1) {
        const std::uint8_t pad = 0;
        m_output.Write(&pad, 1);
    }
    m_output.Commit();
}
