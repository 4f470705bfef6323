#pragma once

// Helpers for building and reading interleaved sample blocks in tests.

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels.h"
#include "volume.h"

namespace engine_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <class T>
Bytes ToBytes(const std::vector<T>& samples)
{
    Bytes bytes(samples.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

template <class T>
std::vector<T> FromBytes(const Bytes& bytes)
{
    std::vector<T> samples(bytes.size() / sizeof(T));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
    return samples;
}

inline Bytes Pcm24(const std::vector<std::int32_t>& samples)
{
    Bytes bytes;
    for (std::int32_t s : samples) {
        const auto u = static_cast<std::uint32_t>(s);
        bytes.push_back(static_cast<std::uint8_t>(u));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        bytes.push_back(static_cast<std::uint8_t>(u >> 16));
    }
    return bytes;
}

inline int WorkBuffersPresent(const VolumeAdjustment& engine)
{
    int present = 0;
    for (const std::int32_t* buffer : engine.m_pWork) present += buffer != nullptr;
    return present;
}

// Runs one block through the mixer as the filter does: configure, one source,
// mix in place. Returns Mix's status.
inline HRESULT MixInPlace(VolumeAdjustment& engine, Bytes& block, std::int32_t channels, std::int32_t bits,
                          float startGain, float endGain, std::int32_t rate = 44100)
{
    const auto frames = static_cast<std::int32_t>(block.size() / (static_cast<std::size_t>(channels) * bits / 8));
    return engine.BoostInPlace(block.data(), rate, channels, bits, frames, startGain, endGain);
}

// The kernel variants this build and processor can run, the plain one first.
inline std::vector<kernels::Variant> AvailableVariants()
{
    std::vector<kernels::Variant> variants;
    for (kernels::Variant v : kernels::kVariants)
        if (kernels::Available(v)) variants.push_back(v);
    return variants;
}

// A deterministic pseudo-random generator, so every build sees the same input.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : m_state(seed) {}
    std::uint32_t Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state;
    }
    // Uniform in [-1, 1).
    double Unit() { return static_cast<double>(Next() >> 8) / 8388608.0 - 1.0; }

private:
    std::uint32_t m_state;
};

}  // namespace engine_test
