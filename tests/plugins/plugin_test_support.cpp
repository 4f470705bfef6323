/*
 * Makes planar test audio, one vector per channel, and gives tests two ways to boost it: a
 * BoostProcessor wired to the buffers by Connect, and the volume engine called by FilterBlock on
 * an interleaved copy. Slice and Append cut audio into blocks and join the results, and SameBits
 * compares them. Offsets and lengths count frames and are not checked against the buffers, so
 * callers must keep them in range.
 */
#include "plugin_test_support.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "sample_boost.h"
#include "wave_format.h"

namespace plugin_test {

namespace {
// One cycle takes about 77 frames (1 / 0.013), or about 573 Hz at 44100 frames a second.
constexpr float kToneCyclesPerFrame = 0.013f;
constexpr std::uint16_t kFloatBits = 32;
}  // namespace

Planar Tone(std::int32_t channels, std::int32_t frames, float amplitude)
{
    Planar audio(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::int32_t c = 0; c < channels; ++c)
        for (std::int32_t f = 0; f < frames; ++f)
            audio[c][f] =
                amplitude * std::sin(2.0f * std::numbers::pi_v<float> *
                                     (kToneCyclesPerFrame * static_cast<float>(f) + 0.1f * static_cast<float>(c)));
    return audio;
}

// The processor is handed addresses, so the buffers and both floats must outlive its runs, and
// resizing a channel afterwards calls for connecting again.
void Connect(BoostProcessor& p, Planar& inputs, Planar& outputs, float& boost, float& limited)
{
    p.ConnectPort(kBoostPort, &boost);
    p.ConnectPort(kLimitedPort, &limited);
    const std::int32_t channels = p.Channels();
    for (std::int32_t c = 0; c < channels; ++c) {
        p.ConnectPort(kFirstAudioPort + static_cast<std::uint32_t>(c), inputs[c].data());
        // Output ports follow all the input ports: with 2 channels, inputs sit at kFirstAudioPort
        // + 0 and + 1, outputs at + 2 and + 3.
        p.ConnectPort(kFirstAudioPort + static_cast<std::uint32_t>(channels + c), outputs[c].data());
    }
}

Planar FilterBlock(VolumeAdjustment& engine, std::int32_t sampleRate, const Planar& block, std::int32_t offset,
                   std::int32_t frames, float startGain, float endGain)
{
    const auto channels = static_cast<std::int32_t>(block.size());
    std::vector<float> interleaved(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
    // Frame f of channel c lands at f * channels + c, so in stereo frame 3 of channel 1 is element
    // 7.
    for (std::int32_t f = 0; f < frames; ++f)
        for (std::int32_t c = 0; c < channels; ++c) interleaved[f * channels + c] = block[c][offset + f];

    WaveFormat format{};
    format.formatTag = WAVE_TAG_IEEE_FLOAT;
    format.channels = static_cast<std::uint16_t>(channels);
    format.samplesPerSec = static_cast<std::uint32_t>(sampleRate);
    format.bitsPerSample = kFloatBits;
    // Bytes per frame: 8 for stereo floats, which at 44100 frames a second makes avgBytesPerSec
    // 352800.
    format.blockAlign = static_cast<std::uint16_t>(channels * sizeof(float));
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    format.length = WAVE_FORMAT_BYTES;
    // The engine works in place, so interleaved holds the result afterwards; the length is passed
    // in bytes, not samples.
    BoostMediaSample(engine, format, reinterpret_cast<std::uint8_t*>(interleaved.data()),
                     static_cast<std::uint32_t>(interleaved.size() * sizeof(float)), startGain, endGain);

    Planar out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::int32_t f = 0; f < frames; ++f)
        for (std::int32_t c = 0; c < channels; ++c) out[c][f] = interleaved[f * channels + c];
    return out;
}

Planar Slice(const Planar& audio, std::int32_t offset, std::int32_t frames)
{
    Planar out;
    for (const auto& channel : audio) out.emplace_back(channel.begin() + offset, channel.begin() + offset + frames);
    return out;
}

void Append(Planar& audio, const Planar& more)
{
    // An empty Planar takes its channel count from the first block appended; after that it needs
    // at least as many channels as more has.
    if (audio.empty()) audio.resize(more.size());
    for (std::size_t c = 0; c < more.size(); ++c) audio[c].insert(audio[c].end(), more[c].begin(), more[c].end());
}

bool SameBits(const Planar& a, const Planar& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size()) return false;
        // Bits are compared because == would find a NaN unlike itself and 0.0 equal to -0.0.
        for (std::size_t i = 0; i < a[c].size(); ++i)
            if (std::bit_cast<std::uint32_t>(a[c][i]) != std::bit_cast<std::uint32_t>(b[c][i])) return false;
    }
    return true;
}

}  // namespace plugin_test
