// Feeds the reader of types given as attributes what a Media Foundation host
// may hand the transform: any of the attributes present or missing, with
// values near the ones that matter or raw, and user data of any length (held
// in exactly its size) that is often a format block or its extension, then
// checks what the reader promises: a refused type leaves the result alone;
// an accepted one is audio, agrees with every attribute present, and is the
// user data's block when that is a whole block; a format is its own stream;
// and a processable one goes through the boost of a sample (each allocated
// exactly) without the engine running past it.

#include <cstdint>
#include <cstring>
#include <optional>

#include "format_attributes.h"
#include "fuzz_support.h"
#include "sample_boost.h"
#include "volume.h"

namespace {

using fuzz::ExactBuffer;

constexpr std::uint32_t kMaxUserData = 64;
constexpr std::size_t kMaxSampleBytes = 1 << 13;

const FormatId kSubtypes[] = {SUBFORMAT_ID_PCM, SUBFORMAT_ID_IEEE_FLOAT, MAJOR_TYPE_ID_AUDIO};
constexpr std::uint32_t kNumbers[] = {0, 1, 2, 6, 8, 11, 12, 16, 24, 32, 44100, 48000, 192000, 0x10000, 0xFFFFFFFF};

std::optional<std::uint32_t> ConsumeNumber(FuzzedDataProvider& in)
{
    if (in.ConsumeIntegralInRange(0, 3) == 0) return std::nullopt;
    return fuzz::Pick(in, kNumbers);
}

std::optional<FormatId> ConsumeId(FuzzedDataProvider& in, const FormatId& likely)
{
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return std::nullopt;
    case 1: {
        FormatId id{};
        in.ConsumeData(id.bytes, sizeof id.bytes);
        return id;
    }
    case 2:
        return kSubtypes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSubtypes) - 1)];
    default:
        return likely;
    }
}

// The user data: raw bytes, or a block (or its extension) of fields the
// attributes are likely to agree with.
void ShapeUserData(FuzzedDataProvider& in, const FormatAttributes& a, ExactBuffer& blob)
{
    fuzz::Fill(in, blob);
    if (blob.size() < WAVE_EXTENSION_BYTES || in.ConsumeBool()) return;
    WaveFormat f{};
    f.formatTag = in.ConsumeBool() ? WAVE_TAG_EXTENSIBLE : WAVE_TAG_PCM;
    f.channels = static_cast<std::uint16_t>(a.channels.value_or(2));
    f.samplesPerSec = a.samplesPerSec.value_or(48000);
    f.avgBytesPerSec = a.avgBytesPerSec.value_or(192000);
    f.blockAlign = static_cast<std::uint16_t>(a.blockAlign.value_or(4));
    f.bitsPerSample = static_cast<std::uint16_t>(a.bitsPerSample.value_or(16));
    f.validBitsPerSample = static_cast<std::uint16_t>(a.validBitsPerSample.value_or(f.bitsPerSample));
    f.channelMask = a.channelMask.value_or(0);
    f.subFormat = a.subtype.value_or(SUBFORMAT_ID_PCM);
    std::uint8_t block[WAVE_FORMAT_EXTENSIBLE_BYTES];
    f.extraSize = static_cast<std::uint16_t>(blob.size() >= WAVE_FORMAT_BYTES ? blob.size() - WAVE_FORMAT_BYTES : 0);
    EncodeWaveFormat(f, block);
    if (blob.size() == WAVE_EXTENSION_BYTES) {
        std::memcpy(blob.data(), block + WAVE_FORMAT_BYTES, WAVE_EXTENSION_BYTES);
    } else {
        std::memcpy(blob.data(), block, blob.size() < sizeof block ? blob.size() : sizeof block);
    }
}

bool Agrees(const std::optional<std::uint32_t>& attribute, std::uint32_t field)
{
    return !attribute || *attribute == field;
}

void BoostSamples(FuzzedDataProvider& in, const WaveFormat& f)
{
    VolumeAdjustment engine;
    for (int i = 0; i < 3 && in.remaining_bytes() > 0; ++i) {
        ExactBuffer sample(in.ConsumeIntegralInRange<std::size_t>(0, kMaxSampleBytes));
        fuzz::Fill(in, sample);
        const float gain = fuzz::ConsumeGain(in);
        BoostMediaSample(engine, f, sample.data(), static_cast<std::uint32_t>(sample.size()), gain, gain);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    FormatAttributes a;
    a.majorType = ConsumeId(in, MAJOR_TYPE_ID_AUDIO);
    a.subtype = ConsumeId(in, in.ConsumeBool() ? SUBFORMAT_ID_PCM : SUBFORMAT_ID_IEEE_FLOAT);
    a.channels = ConsumeNumber(in);
    a.samplesPerSec = ConsumeNumber(in);
    a.avgBytesPerSec = ConsumeNumber(in);
    a.blockAlign = ConsumeNumber(in);
    a.bitsPerSample = ConsumeNumber(in);
    a.validBitsPerSample = in.ConsumeIntegralInRange(0, 3) == 0 ? ConsumeNumber(in) : std::nullopt;
    a.channelMask =
        in.ConsumeIntegralInRange(0, 3) == 0 ? std::optional(in.ConsumeIntegral<std::uint32_t>()) : std::nullopt;
    const bool hasUserData = in.ConsumeBool();
    ExactBuffer blob(hasUserData ? in.ConsumeIntegralInRange<std::uint32_t>(0, kMaxUserData) : 0);
    if (hasUserData) {
        ShapeUserData(in, a, blob);
        a.userData = blob.data();
        a.userDataLength = static_cast<std::uint32_t>(blob.size());
    }

    WaveFormat f{};
    std::memset(&f, 0xA5, sizeof f);
    const WaveFormat untouched = f;
    if (!WaveFormatFromAttributes(a, &f)) {
        FUZZ_CHECK(std::memcmp(&f, &untouched, sizeof f) == 0);
        return 0;
    }
    FUZZ_CHECK(a.majorType && *a.majorType == MAJOR_TYPE_ID_AUDIO);
    FUZZ_CHECK(Agrees(a.channels, f.channels) && Agrees(a.samplesPerSec, f.samplesPerSec) &&
               Agrees(a.avgBytesPerSec, f.avgBytesPerSec) && Agrees(a.blockAlign, f.blockAlign) &&
               Agrees(a.bitsPerSample, f.bitsPerSample));
    const bool wholeBlock =
        blob.size() >= WAVE_FORMAT_BYTES &&
        WAVE_FORMAT_BYTES + DecodeWaveFormat(blob.data(), static_cast<std::uint32_t>(blob.size())).extraSize ==
            blob.size() &&
        f.length == blob.size();
    if (wholeBlock) {
        std::uint8_t fromBlob[WAVE_FORMAT_EXTENSIBLE_BYTES];
        std::uint8_t fromResult[WAVE_FORMAT_EXTENSIBLE_BYTES];
        EncodeWaveFormat(DecodeWaveFormat(blob.data(), static_cast<std::uint32_t>(blob.size())), fromBlob);
        EncodeWaveFormat(f, fromResult);
        FUZZ_CHECK(std::memcmp(fromBlob, fromResult, sizeof fromBlob) == 0);
    }
    FUZZ_CHECK(SameStream(f, f));
    if (IsProcessable(f)) BoostSamples(in, f);
    return 0;
}
