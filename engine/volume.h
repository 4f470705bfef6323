#pragma once

// The gain engine: ramped source mixer, look-ahead soft limiter and channel
// gain path over interleaved 8-bit, 16-bit, 24-bit and float audio.
// Plain sample arithmetic; no operating-system call and no lock.

#include <cstddef>
#include <cstdint>

#include "volume_status.h"

// Source slots of the mixer, work buffers and channel slots (mask bits 0..10).
inline constexpr int MAX_SOURCES = 11;

// The fastest sample rate the mixer is configured for; SetMixFormat refuses
// faster streams.
inline constexpr std::int32_t MIX_HIGHEST_SAMPLE_RATE = 192000;

// Width of 8-bit samples in bits.
inline constexpr std::int32_t ONEBYTE = 8;

// The engine's face for applications, reached through the filter's control
// interface. Its table layout is binary interface: four slots in this order,
// no data and no virtual destructor.
class IVolumeAdjustment {
public:
    virtual HRESULT SetChannelFormat(std::uint32_t channelMask, std::int32_t sampleRate,
                                     std::int32_t bitsPerSample) = 0;
    virtual HRESULT SetGainDb(std::uint32_t channelMask, float gainDb) = 0;
    virtual HRESULT ProcessChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames) = 0;
    virtual HRESULT Reset() = 0;

protected:
    IVolumeAdjustment() = default;
    IVolumeAdjustment(const IVolumeAdjustment&) = default;
    IVolumeAdjustment& operator=(const IVolumeAdjustment&) = default;
    ~IVolumeAdjustment() = default;
};

// Reads one sample at the cursor and moves the cursor past it.
using ReadSampleFn = std::int32_t (*)(const std::uint8_t** cursor);
// Moves the cursor past one sample.
using SkipSampleFn = void (*)(const std::uint8_t** cursor);
// Writes one sample at the cursor and moves the cursor past it.
using WriteSampleFn = void (*)(std::uint8_t** cursor, std::int32_t value);

std::int32_t ReadSample16(const std::uint8_t** cursor);
std::int32_t ReadSample24(const std::uint8_t** cursor);
void SkipSample16(const std::uint8_t** cursor);
void SkipSample24(const std::uint8_t** cursor);
void WriteSample16(std::uint8_t** cursor, std::int32_t value);
void WriteSample24(std::uint8_t** cursor, std::int32_t value);

// The engine record. Fields are public: it is a plain record whose owner (the
// filter) serialises every call, and whose state the tests inspect.
class VolumeAdjustment final : public IVolumeAdjustment {
public:
    VolumeAdjustment();
    ~VolumeAdjustment();
    VolumeAdjustment(const VolumeAdjustment&) = delete;
    VolumeAdjustment& operator=(const VolumeAdjustment&) = delete;

    // Frees every work buffer, then allocates `count` buffers of `capacity`
    // values. On failure no buffer is left: E_OUTOFMEMORY, or E_FAIL for a
    // count above MAX_SOURCES.
    HRESULT AllocateWork(std::int32_t count, std::int32_t capacity);

    // Configures the mixer for one block.
    HRESULT SetMixFormat(std::int32_t sampleRate, std::int32_t channels, std::int32_t bitsPerSample,
                         std::int32_t frames);
    HRESULT AddSource(const std::uint8_t* source, float startGain, float endGain);
    HRESULT Mix(std::uint8_t* destination);
    // One media sample boosted, as the filter does for each: the block
    // configured, given as the one source ramping from startGain to endGain,
    // and mixed into the destination. The first failure, else Mix's answer.
    HRESULT Boost(const std::uint8_t* source, std::uint8_t* destination, std::int32_t sampleRate, std::int32_t channels,
                  std::int32_t bitsPerSample, std::int32_t frames, float startGain, float endGain);
    // The same with the block as its own destination.
    HRESULT BoostInPlace(std::uint8_t* block, std::int32_t sampleRate, std::int32_t channels,
                         std::int32_t bitsPerSample, std::int32_t frames, float startGain, float endGain);

    // Look-ahead soft limiter over planar work values, in place.
    std::int32_t SoftLimitInt(std::int32_t* const* channels, std::int32_t frames, std::int32_t count);
    void SoftLimitFloat(std::int32_t count, std::int32_t frames);

    // Channel gain path.
    HRESULT SetChannelFormat(std::uint32_t channelMask, std::int32_t sampleRate, std::int32_t bitsPerSample) override;
    HRESULT SetGainDb(std::uint32_t channelMask, float gainDb) override;
    HRESULT GetGainDb(std::uint32_t channelMask, float* gainDb);
    HRESULT ProcessChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames) override;
    void ProcessFloatChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames);

    HRESULT Reset() override;

    std::int32_t m_iChannels;
    std::int32_t m_iBitsPerSample;
    std::int32_t m_bMixReady;
    std::int32_t m_iFrames;
    std::int32_t m_iSources;
    float m_fStartGain[MAX_SOURCES];
    float m_fEndGain[MAX_SOURCES];
    float m_fGainStep[MAX_SOURCES];
    std::int32_t m_iGainQ11[MAX_SOURCES];
    std::int32_t m_iStepQ11[MAX_SOURCES];
    std::int32_t m_iStepRemainder[MAX_SOURCES];
    std::int32_t m_iStepError[MAX_SOURCES];
    std::uint8_t m_bRising[MAX_SOURCES];
    std::uint8_t m_bRamping[MAX_SOURCES];
    std::int32_t m_iRampLength;
    const std::uint8_t* m_pSource[MAX_SOURCES];
    const std::uint8_t* m_pCursor[MAX_SOURCES];
    float m_fLimitGain;
    float m_fLimitPeak;
    std::int32_t m_iCeiling;
    std::uint32_t m_dwChannelMask;
    float m_fGainDb[MAX_SOURCES];
    std::int32_t m_iGainQ13[MAX_SOURCES];
    std::int32_t* m_pWork[MAX_SOURCES];
    std::int32_t m_iActiveChannels;
    ReadSampleFn m_pfnReadSample;
    SkipSampleFn m_pfnSkipSample;
    WriteSampleFn m_pfnWriteSample;
    float m_fGain[MAX_SOURCES];

private:
    // Set by SetChannelFormat, cleared when the mixer takes the format over:
    // the channel path only runs on the format it configured itself.
    bool m_bChannelFormatSet;
    // The block length the registered sources were given for: the channel
    // path may lengthen the block after they were registered.
    std::int32_t m_iSourceFrames;
    // What AllocateWork made: how many buffers, of how many values, and
    // whether the mixer has written floats into them.
    std::int32_t m_iWorkCount;
    std::int32_t m_iWorkCapacity;
    bool m_bWorkHoldsFloat;

    void UseFloatCeiling();
    bool WorkPresent(std::int32_t count) const;
    bool WorkFits(std::int32_t count, std::int32_t capacity, bool holdsFloat) const;
    float* FloatWork(int slot) const;
    void MixInteger(std::uint8_t* destination);
    void MixFloat(std::uint8_t* destination);
    void MixFloatSources(float* const* work);
    std::size_t PassThroughBytes() const;
    void SumPlain(std::uint8_t* destination);
    void ProcessIntegerChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames);
};
