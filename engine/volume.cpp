// The engine record: its construction, its work buffers and the mixer's
// block configuration.

#include "volume.h"

#include <cstdlib>
#include <limits>

#include "fixed_point.h"
#include "slots.h"
#include "volume_testing.h"

namespace {

int g_allocationsBeforeFailure = -1;  // negative: never fail

std::int32_t* AllocateValues(std::int32_t capacity)
{
    if (capacity < 0) return nullptr;
    if (g_allocationsBeforeFailure == 0) return nullptr;
    if (g_allocationsBeforeFailure > 0) --g_allocationsBeforeFailure;
    const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(std::int32_t);
    // A capacity of 0 still gives a present buffer.
    return static_cast<std::int32_t*>(std::malloc(bytes == 0 ? 1 : bytes));
}

}  // namespace

namespace volume_testing {

ScopedAllocationFailure::ScopedAllocationFailure(int successes) : m_successes(successes)
{
    g_allocationsBeforeFailure = successes;
}

int ScopedAllocationFailure::Allocations() const { return m_successes - g_allocationsBeforeFailure; }
ScopedAllocationFailure::~ScopedAllocationFailure() { g_allocationsBeforeFailure = -1; }

}  // namespace volume_testing

VolumeAdjustment::VolumeAdjustment()
    : m_iChannels(2),
      m_iBitsPerSample(16),
      m_bMixReady(0),
      m_iFrames(1470),
      m_iSources(0),
      m_fStartGain(),
      m_fEndGain(),
      m_fGainStep(),
      m_iGainQ11(),
      m_iStepQ11(),
      m_iStepRemainder(),
      m_iStepError(),
      m_bRising(),
      m_bRamping(),
      m_iRampLength(0),
      m_pSource(),
      m_pCursor(),
      m_fLimitGain(0.0f),
      m_fLimitPeak(32767.0f),
      m_iCeiling(32767),
      // The channel path starts with no channel: GetGainDb answers S_FALSE
      // and ProcessChannels refuses until SetChannelFormat.
      m_dwChannelMask(0),
      m_fGainDb(),
      m_iGainQ13(),
      m_pWork(),
      m_iActiveChannels(0),
      m_pfnReadSample(nullptr),
      m_pfnSkipSample(nullptr),
      m_pfnWriteSample(nullptr),
      m_fGain(),
      m_bChannelFormatSet(false),
      m_iSourceFrames(0),
      m_iWorkCount(0),
      m_iWorkCapacity(0),
      m_bWorkHoldsFloat(false)
{
    for (int i = 0; i < MAX_SOURCES; ++i) {
        m_iGainQ13[i] = fixed_point::kQ13Unity;
        m_fGain[i] = 1.0f;
    }
}

VolumeAdjustment::~VolumeAdjustment() { Reset(); }

HRESULT VolumeAdjustment::AllocateWork(std::int32_t count, std::int32_t capacity)
{
    for (std::int32_t*& buffer : m_pWork) {
        std::free(buffer);
        buffer = nullptr;
    }
    m_iWorkCount = 0;
    m_iWorkCapacity = 0;
    m_bWorkHoldsFloat = false;
    // The record has eleven slots; a larger count is refused outright.
    if (count > MAX_SOURCES) return E_FAIL;
    for (std::int32_t i = 0; i < count; ++i) {
        m_pWork[i] = AllocateValues(capacity);
        if (m_pWork[i] == nullptr) {
            AllocateWork(0, 0);
            return E_OUTOFMEMORY;
        }
    }
    m_iWorkCount = count;
    m_iWorkCapacity = capacity;
    return S_OK;
}

bool VolumeAdjustment::WorkFits(std::int32_t count, std::int32_t capacity, bool holdsFloat) const
{
    return m_iWorkCount == count && capacity <= m_iWorkCapacity && m_bWorkHoldsFloat == holdsFloat &&
           WorkPresent(count);
}

HRESULT VolumeAdjustment::SetMixFormat(std::int32_t sampleRate, std::int32_t channels, std::int32_t bitsPerSample,
                                       std::int32_t frames)
{
    m_iSources = 0;
    const bool width = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    if (sampleRate > MIX_HIGHEST_SAMPLE_RATE || channels < 0 || channels > MAX_SOURCES || frames < 0 || !width) {
        AllocateWork(0, 0);
        return E_FAIL;
    }
    // Each buffer holds 2 x frames values, and a block's samples are counted
    // in 32 bits: a larger block cannot be served.
    const std::int64_t capacity = 2 * static_cast<std::int64_t>(frames);
    if (capacity > std::numeric_limits<std::int32_t>::max() ||
        static_cast<std::int64_t>(channels) * frames > std::numeric_limits<std::int32_t>::max()) {
        AllocateWork(0, 0);
        return E_OUTOFMEMORY;
    }

    if (bitsPerSample == 32 && m_iBitsPerSample != 32) UseFloatCeiling();
    m_iChannels = channels;
    m_iBitsPerSample = bitsPerSample;
    m_bMixReady = 1;
    m_bChannelFormatSet = false;
    // The buffers' contents never carry from one block to the next, so
    // buffers with room enough serve again; each keeps the one type it holds.
    const bool holdsFloat = bitsPerSample == 32;
    if (!WorkFits(channels, static_cast<std::int32_t>(capacity), holdsFloat)) {
        if (AllocateWork(channels, static_cast<std::int32_t>(capacity)) != S_OK) return E_OUTOFMEMORY;
        m_bWorkHoldsFloat = holdsFloat;
    }
    m_iFrames = frames;
    return S_OK;
}

HRESULT VolumeAdjustment::Reset()
{
    m_iSources = 0;
    AllocateWork(0, 0);
    return S_OK;
}

bool VolumeAdjustment::WorkPresent(std::int32_t count) const
{
    const std::int32_t n = slots::ClampCount(count);
    for (std::int32_t i = 0; i < n; ++i)
        if (m_pWork[i] == nullptr) return false;
    return true;
}

float* VolumeAdjustment::FloatWork(int slot) const
{
    // Float blocks own their buffers for the buffers' whole life: every
    // allocation is written and read as one type only (see WorkFits).
    return reinterpret_cast<float*>(m_pWork[slot]);
}
