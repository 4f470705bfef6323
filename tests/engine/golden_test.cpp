// Reference digest over a long, varied run of every path: the native build and
// the Windows build must produce the same bytes, so both compare against the
// same recorded digest. A deliberate change of results re-records it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine_test_support.h"

namespace {

using engine_test::Bytes;
using engine_test::Lcg;

// A 64-bit FNV-1a hash over everything added. The result depends on the order of the bytes but not
// on how they are split into calls, so adding or reordering a block in any run changes the final
// value.
class Digest {
public:
    void Add(const std::uint8_t* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) m_hash = (m_hash ^ p[i]) * 0x100000001B3ull;
    }
    void Add(const Bytes& b) { Add(b.data(), b.size()); }
    // Hashes the value as it lies in memory, so the digest assumes the same byte order on every
    // build.
    void Add(std::uint32_t v) { Add(reinterpret_cast<const std::uint8_t*>(&v), sizeof v); }
    // Floats are added as bit patterns, so the smallest difference counts and even 0.0 and -0.0
    // are distinct. This catches limiter state that has drifted without yet changing a sample.
    void AddState(const VolumeAdjustment& e)
    {
        Add(std::bit_cast<std::uint32_t>(e.m_fLimitGain));
        Add(std::bit_cast<std::uint32_t>(e.m_fLimitPeak));
        Add(static_cast<std::uint32_t>(e.m_iCeiling));
    }
    std::uint64_t Value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xCBF29CE484222325ull;
};

// Audio with dynamics: a triangle tone and noise under an envelope with quiet
// passages and swells that reach full scale. Only + - x / are used, which
// every build rounds alike, so the input is the same everywhere.
double Triangle(std::size_t i, std::size_t period)
{
    // The phase runs from 0 up to but not including 1. The result climbs from -1 at phase 0 to 1
    // at 0.5, then falls back: phase 0.25 gives 0.
    const double phase = static_cast<double>(i % period) / static_cast<double>(period);
    return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
}

// The swell lies in 0 to 1, and cubing it lengthens the quiet passages: 0.5 gives an envelope of
// 0.05 + 0.95 x 0.125, about 0.17. The envelope peaks at 1 and the weights 0.7 and 0.3 add up to
// 1, so the signal stays within full scale.
double Signal(Lcg& random, std::size_t i)
{
    const double swell = 0.5 + 0.5 * Triangle(i, 30011);
    const double envelope = 0.05 + 0.95 * swell * swell * swell;
    return envelope * (0.7 * Triangle(i, 117) + 0.3 * random.Unit());
}

// The clock advances per sample, not per frame, and belongs to the caller. Channels therefore take
// successive points of the signal, and the next block continues where this one stopped.
Bytes Block(Lcg& random, std::size_t& clock, std::int32_t bits, std::size_t samples)
{
    Bytes bytes(samples * static_cast<std::size_t>(bits / 8));
    for (std::size_t k = 0; k < samples; ++k) {
        const double s = Signal(random, clock++);
        if (bits == 8) {
            // 8-bit audio is unsigned around 128, so the values run from 1 to 255.
            bytes[k] = static_cast<std::uint8_t>(128 + std::lround(s * 127.0));
        } else if (bits == 16) {
            const auto v = static_cast<std::int16_t>(std::lround(s * 32767.0));
            std::memcpy(&bytes[2 * k], &v, 2);
        } else if (bits == 24) {
            // Rounding gives a signed value; converting it to unsigned keeps its two's complement
            // bits for the byte shifts below.
            const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(s * 8388607.0)));
            bytes[3 * k] = static_cast<std::uint8_t>(v);
            bytes[3 * k + 1] = static_cast<std::uint8_t>(v >> 8);
            bytes[3 * k + 2] = static_cast<std::uint8_t>(v >> 16);
        } else {
            const auto v = static_cast<float>(s);
            std::memcpy(&bytes[4 * k], &v, 4);
        }
    }
    return bytes;
}

// Each combination of depth and channel count gets its own engine, which then runs 30 blocks
// without a reset, so limiter state and buffer sizes carry over from block to block. Lengths from
// 1 to 5000 frames make the buffers grow midway.
void RunMixer(Digest& digest)
{
    const std::int32_t frameCounts[] = {1764, 1000, 2399, 4000, 7, 1, 5000, 1764, 3333, 1600};
    const float boosts[] = {1.0f, 2.5f, 2.5f, 0.5f, 4.0f, 4.0f, 1.0f, 3.1f, 0.0f, 1.7f};
    for (std::int32_t bits : {8, 16, 32}) {
        for (std::int32_t channels : {1, 2, 6}) {
            Lcg random(static_cast<std::uint32_t>(bits * 100 + channels));
            std::size_t clock = 0;
            VolumeAdjustment engine;
            float previous = 1.0f;
            for (int round = 0; round < 3; ++round) {
                for (std::size_t b = 0; b < std::size(frameCounts); ++b) {
                    const std::int32_t frames = frameCounts[b];
                    Bytes block = Block(random, clock, bits, static_cast<std::size_t>(frames * channels));
                    // Shifting by the round pairs each length with a different factor every time:
                    // length 1764 at the start gets 1.0, then 2.5 in the second and third rounds.
                    const float boost = boosts[(b + static_cast<std::size_t>(round)) % std::size(boosts)];
                    // Every third block ramps from the previous factor, the rest hold one.
                    const float start = b % 3 == 0 ? previous : boost;
                    engine_test::MixInPlace(engine, block, channels, bits, start, boost);
                    previous = boost;
                    digest.Add(block);
                    digest.AddState(engine);
                }
            }
        }
    }
}

void RunMultiSource(Digest& digest)
{
    for (std::int32_t bits : {8, 16, 32}) {
        Lcg random(static_cast<std::uint32_t>(bits));
        std::size_t clock = 0;
        VolumeAdjustment engine;
        for (int b = 0; b < 8; ++b) {
            // Lengths grow from 900 to 3077 frames, so the format is set again for each block on
            // the same engine.
            const std::int32_t frames = 900 + 311 * b;
            std::vector<Bytes> sources;
            for (int j = 0; j < 3; ++j)
                sources.push_back(Block(random, clock, bits, static_cast<std::size_t>(frames * 2)));
            Bytes out(sources[0].size());
            engine.SetMixFormat(48000, 2, bits, frames);
            // The first factor runs from 0 to 1.2 depending on source and block; the second is
            // 1.9, 1.5 or 1.1 by source.
            for (int j = 0; j < 3; ++j)
                engine.AddSource(sources[static_cast<std::size_t>(j)].data(), 0.3f * static_cast<float>(j + b % 3),
                                 1.9f - 0.4f * static_cast<float>(j));
            engine.Mix(out.data());
            digest.Add(out);
            digest.AddState(engine);
        }
    }
}

void RunChannelPath(Digest& digest)
{
    struct Setting {
        std::uint32_t mask;
        std::uint32_t gainMasks[2];
        float gains[2];
    };
    // The second gain is applied over the first. In the first setting bit 3 ends at -6 dB and the
    // other five channels at 6 dB; in the last, 9 dB replaces -20 dB. The middle one leaves two of
    // its four channels inactive.
    const Setting settings[] = {
        {0x3F, {0x3F, 0x08}, {6.0f, -6.0f}}, {0x603, {0x200, 0x001}, {12.0f, 3.5f}}, {0x4, {0x4, 0x4}, {-20.0f, 9.0f}}};
    const std::int32_t frameCounts[] = {1600, 480, 2000, 3, 2400, 1600};
    for (std::int32_t bits : {16, 24, 32}) {
        for (const Setting& s : settings) {
            Lcg random(s.mask + static_cast<std::uint32_t>(bits));
            std::size_t clock = 0;
            VolumeAdjustment engine;
            engine.SetChannelFormat(s.mask, 48000, bits);
            for (int i = 0; i < 2; ++i) engine.SetGainDb(s.gainMasks[i], s.gains[i]);
            const auto channels = static_cast<std::size_t>(engine.m_iChannels);
            for (std::int32_t frames : frameCounts) {
                Bytes block = Block(random, clock, bits, static_cast<std::size_t>(frames) * channels);
                // Runs in place, so the samples of inactive channels also enter the digest and an
                // unwanted change to them is noticed.
                engine.ProcessChannels(block.data(), block.data(), frames);
                digest.Add(block);
                digest.AddState(engine);
            }
        }
    }
}

// The three runs share one digest and their order is part of the result. A mismatch alone does not
// tell which path changed.
TEST(Golden, EveryBuildProducesTheRecordedBytes)
{
    Digest digest;
    RunMixer(digest);
    RunMultiSource(digest);
    RunChannelPath(digest);
    // Printed before the check, so the new value can be read from the output even when the
    // comparison fails.
    std::printf("digest 0x%016llX\n", static_cast<unsigned long long>(digest.Value()));
    EXPECT_EQ(digest.Value(), 0xB0AB28964EE5EF30ull);
}

}  // namespace
