#pragma once

// The boost as a plugin runs it, for any plugin format: the host's planar
// float buffers interleaved into the engine's float path, boosted with the
// ramp the filter makes between media samples, and written back planar.
// Portable: no operating-system call; every buffer is allocated when the
// processor is made or activated, so Run allocates nothing and takes no lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin_layout.h"
#include "volume.h"

// The block length assumed when the host announces none.
inline constexpr std::int32_t kFallbackBlockFrames = 8192;
// The longest block the buffers are sized for, whatever the host announces
// (1.4 s at 48 kHz): longer blocks go in pieces.
inline constexpr std::int32_t kMostBlockFrames = 65536;

// Rates the engine boosts; other rates pass through unchanged.
inline constexpr double kLowestBoostedRate = 1.0;
inline constexpr double kHighestBoostedRate = MIX_HIGHEST_SAMPLE_RATE;

// The boost a NaN on the boost port stands for: the port's default, unity.
inline constexpr float kBoostForNaN = kBoostDefault;

class BoostProcessor;

// A processor for a plugin's instantiate, which must not throw: null when the
// memory is not there.
BoostProcessor* MakeBoostProcessor(std::int32_t channels, double sampleRate, std::int32_t maxBlockFrames) noexcept;

// What the boost port holds, as the processor takes it: within [0, 4], NaN
// as kBoostForNaN.
float HeldBoost(float port);

class BoostProcessor {
public:
    // maxBlockFrames <= 0 takes kFallbackBlockFrames, and more than
    // kMostBlockFrames takes that. Allocates, and throws when it cannot.
    BoostProcessor(std::int32_t channels, double sampleRate, std::int32_t maxBlockFrames);
    BoostProcessor(const BoostProcessor&) = delete;
    BoostProcessor& operator=(const BoostProcessor&) = delete;

    // Whether every buffer was allocated; a processor that is not ready
    // passes the audio through.
    bool Ready() const { return m_engine != nullptr; }
    std::int32_t Channels() const { return m_channels; }
    std::int32_t MaxBlockFrames() const { return m_maxFrames; }
    bool BoostsRate() const { return m_rateBoosted; }

    // Ports by the layout's index (plugin_layout.h); an unknown index is
    // ignored. Null disconnects.
    void ConnectPort(std::uint32_t port, void* data);

    // A fresh start: the limiter's memory gone, the next block starting at the
    // boost it is given. Allocates (a new engine).
    void Activate();

    // One host block of `frames` frames. The first block after Activate starts
    // at its own boost; each later one ramps from the boost the last ended
    // with. A block longer than the maximum goes in pieces of at most the
    // maximum: the first ramps, the rest hold the new boost. A missing audio
    // port leaves every output untouched.
    void Run(std::uint32_t frames);

    // The fraction of the last block's samples the limiter changed.
    float Limited() const { return m_limited; }

private:
    void Boost(std::uint32_t offset, std::int32_t frames, float start, float end, std::int64_t& changed);
    void PassThrough(std::uint32_t frames);
    bool AudioConnected() const;

    std::int32_t m_channels;
    std::int32_t m_sampleRate;
    bool m_rateBoosted;
    std::int32_t m_maxFrames;
    std::vector<float> m_source;   // a piece of the inputs, interleaved
    std::vector<float> m_boosted;  // the piece as the engine boosted it
    std::unique_ptr<VolumeAdjustment> m_engine;
    bool m_started = false;
    float m_previous = kBoostDefault;
    float m_limited = 0.0f;

    const float* m_boostPort = nullptr;
    float* m_limitedPort = nullptr;
    const float* m_inputs[kMostPluginChannels] = {};
    float* m_outputs[kMostPluginChannels] = {};
};
