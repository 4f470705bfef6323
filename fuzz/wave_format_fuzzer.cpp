// Feeds the format-block reader what a host or a stream may hand the filter:
// a format type, a block pointer and a declared length (the block itself
// allocated to exactly that length), and checks what the reader promises:
// a refused type leaves the result alone, an accepted block is decoded from
// its own bytes, the channel mask of a caller's block comes from within its
// cbSize. A block judged processable then goes through the filter's
// processing of media samples (as Transform runs it) on samples of sizes the
// input picks, each allocated exactly, so that a format the judgement lets
// through but the engine would run past is caught.

#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "volume.h"
#include "wave_format.h"

namespace {

using fuzz::ExactBuffer;

constexpr std::uint32_t kMaxBlockBytes = 96;
constexpr std::size_t kMaxSampleBytes = 1 << 14;
constexpr int kMaxSamples = 4;
constexpr std::int32_t kMaxSampleRate = 192000;

FormatId ConsumeFormatType(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1:
        return FORMAT_ID_WAVE_FORMAT_EX;
    case 2:
        return SUBFORMAT_ID_PCM;  // a valid identifier, but not a format type
    default: {
        FormatId id{};
        in.ConsumeData(id.bytes, sizeof id.bytes);
        return id;
    }
    }
}

constexpr std::uint16_t kTags[] = {WAVE_TAG_PCM, WAVE_TAG_IEEE_FLOAT, WAVE_TAG_EXTENSIBLE, 2};
constexpr std::uint16_t kWidths[] = {8, 16, 24, 32};
const FormatId kSubFormats[] = {SUBFORMAT_ID_PCM, SUBFORMAT_ID_IEEE_FLOAT, FORMAT_ID_WAVE_FORMAT_EX};

class BlockShaper {
public:
    explicit BlockShaper(ExactBuffer& block) : block_(block) {}

    std::uint16_t Get16(std::size_t at) const
    {
        if (at + 2 > block_.size()) return 0;
        return static_cast<std::uint16_t>(block_.data()[at] | (block_.data()[at + 1] << 8));
    }

    void Put16(std::size_t at, std::uint16_t v)
    {
        if (at + 2 > block_.size()) return;
        block_.data()[at] = static_cast<std::uint8_t>(v);
        block_.data()[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }

    void PutId(std::size_t at, const FormatId& id)
    {
        if (at + sizeof id.bytes <= block_.size()) std::memcpy(block_.data() + at, id.bytes, sizeof id.bytes);
    }

private:
    ExactBuffer& block_;
};

// Makes the input's block more like one a stream carries, field by field as
// the input asks: a known tag, a channel count around the engine's limit, a
// known width, a block align that fits them, cbSize for the extension, a
// known sub-format. Random bytes alone seldom meet all of these at once.
void ShapeBlock(FuzzedDataProvider& in, ExactBuffer& block)
{
    BlockShaper b(block);
    const auto pick = [&in](std::size_t count) { return in.ConsumeIntegralInRange<std::size_t>(0, count - 1); };
    const auto wishes = in.ConsumeIntegral<std::uint8_t>();
    if (wishes & 0x01) b.Put16(WAVE_AT_TAG, kTags[pick(std::size(kTags))]);
    if (wishes & 0x02) b.Put16(WAVE_AT_CHANNELS, in.ConsumeIntegralInRange<std::uint16_t>(0, MAX_SOURCES + 1));
    if (wishes & 0x04) b.Put16(WAVE_AT_BITS_PER_SAMPLE, kWidths[pick(std::size(kWidths))]);
    if (wishes & 0x08) {
        const std::uint32_t frameBits = std::uint32_t{b.Get16(WAVE_AT_CHANNELS)} * b.Get16(WAVE_AT_BITS_PER_SAMPLE);
        b.Put16(WAVE_AT_BLOCK_ALIGN, static_cast<std::uint16_t>(frameBits / 8));
    }
    if (wishes & 0x10) b.Put16(WAVE_AT_EXTRA_SIZE, WAVE_EXTENSION_BYTES);
    if (wishes & 0x20) b.PutId(WAVE_AT_SUB_FORMAT, kSubFormats[pick(std::size(kSubFormats))]);
}

// The block's first 40 bytes, zero past its end.
void PaddedPrefix(const ExactBuffer& block, std::uint8_t (&prefix)[WAVE_FORMAT_EXTENSIBLE_BYTES])
{
    std::memset(prefix, 0, sizeof prefix);
    std::memcpy(prefix, block.data(), block.size() < sizeof prefix ? block.size() : sizeof prefix);
}

void CheckJudgement(const WaveFormat& f)
{
    if (!IsProcessable(f)) return;
    FUZZ_CHECK(f.channels >= 1 && f.channels <= MAX_SOURCES);
    FUZZ_CHECK(f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 32);
    FUZZ_CHECK(f.blockAlign * 8u == static_cast<std::uint32_t>(f.channels) * f.bitsPerSample);
    if (f.formatTag == WAVE_TAG_EXTENSIBLE) {
        FUZZ_CHECK(f.length >= WAVE_FORMAT_EXTENSIBLE_BYTES && f.extraSize >= WAVE_EXTENSION_BYTES);
        FUZZ_CHECK(f.subFormat == (f.bitsPerSample == 32 ? SUBFORMAT_ID_IEEE_FLOAT : SUBFORMAT_ID_PCM));
    } else {
        FUZZ_CHECK(f.formatTag == (f.bitsPerSample == 32 ? WAVE_TAG_IEEE_FLOAT : WAVE_TAG_PCM));
    }
}

// SetFormat's reading of a caller's block, which ends where its cbSize says.
void CheckChannelMask(const ExactBuffer& block, const WaveFormat& read)
{
    const std::uint32_t declared = WAVE_FORMAT_BYTES + read.extraSize;
    if (declared > block.size()) return;
    ExactBuffer own(declared);
    std::memcpy(own.data(), block.data(), declared);
    const WaveFormat f = DecodeWaveFormat(own.data(), declared);
    const std::uint32_t mask = ChannelMaskFor(f);
    FUZZ_CHECK(mask != 0);
    if (read.extraSize >= WAVE_EXTENSION_BYTES && read.channelMask != 0)
        FUZZ_CHECK(mask == read.channelMask);
    else
        FUZZ_CHECK(mask == (read.channels == 1 ? SPEAKER_MASK_MONO : SPEAKER_MASK_STEREO));
}

// The filter's Transform for each media sample: the engine configured from
// the format, the sample's buffer as its only source and as its destination.
void TransformSamples(FuzzedDataProvider& in, const WaveFormat& f)
{
    VolumeAdjustment engine;
    float previousBoost = 1.0f;
    for (int i = 0; i < kMaxSamples && in.remaining_bytes() > 0; ++i) {
        const float boost = fuzz::ConsumeGain(in);
        ExactBuffer sample(in.ConsumeIntegralInRange<std::size_t>(0, kMaxSampleBytes));
        fuzz::Fill(in, sample);
        const std::vector<std::uint8_t> before = sample.Copy();

        const std::size_t frames = sample.size() / f.blockAlign;
        engine.BoostInPlace(sample.data(), static_cast<std::int32_t>(f.samplesPerSec), f.channels, f.bitsPerSample,
                            static_cast<std::int32_t>(frames), previousBoost, boost);
        previousBoost = boost;

        // The bytes of an incomplete last frame keep their values, and a
        // rate the engine refuses leaves the whole sample as it came.
        const bool refused = static_cast<std::int32_t>(f.samplesPerSec) > kMaxSampleRate;
        const std::size_t kept = refused ? 0 : frames * f.blockAlign;
        const std::vector<std::uint8_t> tail(before.begin() + static_cast<std::ptrdiff_t>(kept), before.end());
        FUZZ_CHECK(ExactBuffer::Holds(sample.data() + kept, tail));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const FormatId formatType = ConsumeFormatType(in);
    const bool missing = in.ConsumeIntegralInRange(0, 31) == 0;
    ExactBuffer block(in.ConsumeIntegralInRange<std::uint32_t>(0, kMaxBlockBytes));
    fuzz::Fill(in, block);
    ShapeBlock(in, block);
    const std::uint32_t length = static_cast<std::uint32_t>(block.size());

    WaveFormat read{};
    std::memset(&read, 0xA5, sizeof read);
    const WaveFormat untouched = read;
    const bool accepted = ReadWaveFormat(formatType, missing ? nullptr : block.data(), length, &read);
    FUZZ_CHECK(accepted == (formatType == FORMAT_ID_WAVE_FORMAT_EX && !missing && length >= WAVE_FORMAT_BYTES));
    if (!accepted) {
        FUZZ_CHECK(std::memcmp(&read, &untouched, sizeof read) == 0);
        return 0;
    }
    FUZZ_CHECK(read.length == length);
    std::uint8_t prefix[WAVE_FORMAT_EXTENSIBLE_BYTES];
    std::uint8_t encoded[WAVE_FORMAT_EXTENSIBLE_BYTES];
    PaddedPrefix(block, prefix);
    EncodeWaveFormat(read, encoded);
    FUZZ_CHECK(std::memcmp(prefix, encoded, sizeof prefix) == 0);

    CheckJudgement(read);
    CheckChannelMask(block, read);
    if (IsProcessable(read)) TransformSamples(in, read);
    return 0;
}
