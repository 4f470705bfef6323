#include "boost_processor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "gain_model.h"
#include "kernels.h"

namespace {

constexpr std::int32_t kFloatBits = 32;

// Finite floats have an exponent below all ones.
constexpr std::uint32_t kExponentBits = 0x7F800000u;
bool Finite(float v) { return (std::bit_cast<std::uint32_t>(v) & kExponentBits) != kExponentBits; }

// Samples of one engine block the limiter changed, by the tool's rule: those
// whose output differs, bit for bit, from what the gain alone gives where
// that is a finite number. The gain walks the block in the engine's order,
// sample after sample, by the step the engine took for its ramp.
std::int64_t ChangedSamples(const float* input, const float* output, std::size_t samples, float start, float end,
                            float step)
{
    // A block at exactly 1.0 is the input itself.
    if (start == 1.0f && end == 1.0f) return 0;
    if (start == end) {
        // One gain: a loop without a carried value, for the compiler to
        // vectorise; a piece's samples fit a 32-bit count.
        std::int32_t changed = 0;
        for (std::size_t k = 0; k < samples; ++k) {
            const float alone = MixedFloatGainAlone(input[k], start);
            changed += Finite(alone) & (std::bit_cast<std::uint32_t>(alone) != std::bit_cast<std::uint32_t>(output[k]));
        }
        return changed;
    }
    std::int64_t changed = 0;
    float gain = start;
    for (std::size_t k = 0; k < samples; ++k) {
        const float alone = MixedFloatGainAlone(input[k], gain);
        changed += Finite(alone) & (std::bit_cast<std::uint32_t>(alone) != std::bit_cast<std::uint32_t>(output[k]));
        gain = step + gain;
    }
    return changed;
}

// Planar to interleaved and back, with the channel count known to the
// compiler for the variants' counts, frame by frame in one loop, so that it
// can vectorise the shuffle.
template <std::size_t kChannels>
void Interleave(const float* const* planar, std::size_t offset, std::size_t frames, std::size_t channels, float* out)
{
    if constexpr (kChannels == 0) {
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t f = 0; f < frames; ++f) out[f * channels + c] = planar[c][offset + f];
    } else {
        const float* in[kChannels];
        for (std::size_t c = 0; c < kChannels; ++c) in[c] = planar[c] + offset;
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < kChannels; ++c) out[f * kChannels + c] = in[c][f];
    }
}

template <std::size_t kChannels>
void Deinterleave(const float* in, std::size_t frames, std::size_t channels, float* const* planar, std::size_t offset)
{
    if constexpr (kChannels == 0) {
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t f = 0; f < frames; ++f) planar[c][offset + f] = in[f * channels + c];
    } else {
        float* out[kChannels];
        for (std::size_t c = 0; c < kChannels; ++c) out[c] = planar[c] + offset;
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < kChannels; ++c) out[c][f] = in[f * kChannels + c];
    }
}

void InterleaveAny(const float* const* planar, std::size_t offset, std::size_t frames, std::size_t channels, float* out)
{
    if (channels == 1) return Interleave<1>(planar, offset, frames, channels, out);
    if (channels == 2) return Interleave<2>(planar, offset, frames, channels, out);
    if (channels == 6) return Interleave<6>(planar, offset, frames, channels, out);
    Interleave<0>(planar, offset, frames, channels, out);
}

void DeinterleaveAny(const float* in, std::size_t frames, std::size_t channels, float* const* planar,
                     std::size_t offset)
{
    if (channels == 1) return Deinterleave<1>(in, frames, channels, planar, offset);
    if (channels == 2) return Deinterleave<2>(in, frames, channels, planar, offset);
    if (channels == 6) return Deinterleave<6>(in, frames, channels, planar, offset);
    Deinterleave<0>(in, frames, channels, planar, offset);
}

}  // namespace

float HeldBoost(float port)
{
    if (std::isnan(port)) return kBoostForNaN;
    return std::clamp(port, kBoostLowest, kBoostHighest);
}

BoostProcessor* MakeBoostProcessor(std::int32_t channels, double sampleRate, std::int32_t maxBlockFrames) noexcept
{
    try {
        return new BoostProcessor(channels, sampleRate, maxBlockFrames);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BoostProcessor::BoostProcessor(std::int32_t channels, double sampleRate, std::int32_t maxBlockFrames)
    : m_channels(std::clamp(channels, 0, kMostPluginChannels)),
      m_sampleRate(0),
      m_rateBoosted(sampleRate >= kLowestBoostedRate && sampleRate <= kHighestBoostedRate),
      m_maxFrames(maxBlockFrames > 0 ? std::min(maxBlockFrames, kMostBlockFrames) : kFallbackBlockFrames)
{
    if (m_rateBoosted) m_sampleRate = static_cast<std::int32_t>(sampleRate);
    const std::size_t samples = static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(m_maxFrames);
    m_source.resize(samples);
    m_boosted.resize(samples);
    // The engine picks its kernels at first use, under a guard: done here, not
    // in the first Run.
    kernels::Active();
    Activate();
}

void BoostProcessor::Activate()
{
    m_engine.reset();
    m_started = false;
    m_limited = 0.0f;
    if (!m_rateBoosted) return;
    auto engine = std::make_unique<VolumeAdjustment>();
    // The work buffers for the longest block: every shorter one fits them.
    if (engine->SetMixFormat(m_sampleRate, m_channels, kFloatBits, m_maxFrames) != S_OK) return;
    m_engine = std::move(engine);
}

void BoostProcessor::ConnectPort(std::uint32_t port, void* data)
{
    const std::uint32_t channels = static_cast<std::uint32_t>(m_channels);
    if (port == kBoostPort)
        m_boostPort = static_cast<const float*>(data);
    else if (port == kLimitedPort)
        m_limitedPort = static_cast<float*>(data);
    else if (port >= kFirstAudioPort && port < kFirstAudioPort + channels)
        m_inputs[port - kFirstAudioPort] = static_cast<const float*>(data);
    else if (port >= kFirstAudioPort + channels && port < kFirstAudioPort + 2 * channels)
        m_outputs[port - kFirstAudioPort - channels] = static_cast<float*>(data);
}

bool BoostProcessor::AudioConnected() const
{
    for (std::int32_t c = 0; c < m_channels; ++c)
        if (m_inputs[c] == nullptr || m_outputs[c] == nullptr) return false;
    return true;
}

void BoostProcessor::Run(std::uint32_t frames)
{
    if (frames == 0 || m_channels == 0 || !AudioConnected()) return;
    // No boost port connected: the boost stays where it was.
    const float target = m_boostPort != nullptr ? HeldBoost(*m_boostPort) : m_previous;
    if (!m_started) {
        m_previous = target;
        m_started = true;
    }
    if (!Ready()) {
        PassThrough(frames);
        m_previous = target;
        m_limited = 0.0f;
        if (m_limitedPort != nullptr) *m_limitedPort = m_limited;
        return;
    }

    std::int64_t changed = 0;
    float start = m_previous;
    for (std::uint32_t offset = 0; offset < frames;) {
        const auto n = static_cast<std::int32_t>(
            std::min<std::uint32_t>(frames - offset, static_cast<std::uint32_t>(m_maxFrames)));
        Boost(offset, n, start, target, changed);
        start = target;
        offset += static_cast<std::uint32_t>(n);
    }
    m_previous = target;
    m_limited = static_cast<float>(static_cast<double>(changed) /
                                   (static_cast<double>(frames) * static_cast<double>(m_channels)));
    if (m_limitedPort != nullptr) *m_limitedPort = m_limited;
}

void BoostProcessor::Boost(std::uint32_t offset, std::int32_t frames, float start, float end, std::int64_t& changed)
{
    // The block is read from one buffer and written to another, as the
    // engine allows: the input stays for the count, and the host's buffers
    // may be one and the same.
    float* source = m_source.data();
    float* boosted = m_boosted.data();
    const auto channels = static_cast<std::size_t>(m_channels);
    const auto count = static_cast<std::size_t>(frames);
    InterleaveAny(m_inputs, offset, count, channels, source);
    VolumeAdjustment& engine = *m_engine;
    // Boost's steps one by one, so that the ramp's step can be read. Where
    // the engine refuses (the processor keeps it to blocks it takes), the
    // piece passes as it came.
    const float* result = source;
    if (engine.SetMixFormat(m_sampleRate, m_channels, kFloatBits, frames) == S_OK &&
        engine.AddSource(reinterpret_cast<const std::uint8_t*>(source), start, end) == S_OK) {
        const float step = engine.m_fGainStep[0];
        if (engine.Mix(reinterpret_cast<std::uint8_t*>(boosted)) == S_OK) {
            changed += ChangedSamples(source, boosted, count * channels, start, end, step);
            result = boosted;
        }
    }
    DeinterleaveAny(result, count, channels, m_outputs, offset);
}

void BoostProcessor::PassThrough(std::uint32_t frames)
{
    for (std::int32_t c = 0; c < m_channels; ++c)
        if (m_outputs[c] != m_inputs[c]) std::memmove(m_outputs[c], m_inputs[c], frames * sizeof(float));
}
