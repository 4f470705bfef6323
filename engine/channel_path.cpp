// The channel gain path: a dB gain per channel of a speaker mask, over
// 16-bit, 24-bit (at 16-bit resolution) and float frames, through the
// limiter. Channels at 0 dB pass untouched.

#include <cstdint>

#include "channel_kernels.h"
#include "fixed_point.h"
#include "sample_memory.h"
#include "slots.h"
#include "volume.h"

using namespace fixed_point;
using namespace sample_memory;

namespace {

// The work buffers' first size; ProcessChannels grows them for longer blocks.
constexpr std::int32_t kChannelPathFrames = 1600;

}  // namespace

std::int32_t ReadSample16(const std::uint8_t** cursor)
{
    const std::int32_t v = LoadInt16(*cursor);
    *cursor += kInt16Bytes;
    return v;
}

std::int32_t ReadSample24(const std::uint8_t** cursor)
{
    const std::int32_t s = LoadInt24(*cursor);
    *cursor += kInt24Bytes;
    return FromTwentyFourBit(s);
}

void SkipSample16(const std::uint8_t** cursor) { *cursor += kInt16Bytes; }
void SkipSample24(const std::uint8_t** cursor) { *cursor += kInt24Bytes; }

void WriteSample16(std::uint8_t** cursor, std::int32_t value)
{
    StoreInt16(*cursor, static_cast<std::int16_t>(value));
    *cursor += kInt16Bytes;
}

// The low byte is zero: the channel path works at 16-bit resolution.
void WriteSample24(std::uint8_t** cursor, std::int32_t value)
{
    std::uint8_t* p = *cursor;
    p[0] = 0;
    p[1] = static_cast<std::uint8_t>(value);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    *cursor += kInt24Bytes;
}

HRESULT VolumeAdjustment::SetChannelFormat(std::uint32_t channelMask, std::int32_t /*sampleRate*/,
                                           std::int32_t bitsPerSample)
{
    Reset();
    m_bChannelFormatSet = false;
    m_iChannels = slots::ServedChannelCount(channelMask);
    m_iBitsPerSample = bitsPerSample;
    m_dwChannelMask = channelMask;
    m_iActiveChannels = 0;
    for (int slot = 0; slot < MAX_SOURCES; ++slot) {
        m_fGainDb[slot] = 0.0f;
        m_iGainQ13[slot] = kQ13Unity;
        m_fGain[slot] = 1.0f;
    }
    if (AllocateWork(m_iChannels, kChannelPathFrames) != S_OK) return E_OUTOFMEMORY;
    m_iFrames = kChannelPathFrames;
    m_bChannelFormatSet = true;

    switch (bitsPerSample) {
    case 16:
        m_pfnReadSample = ReadSample16;
        m_pfnSkipSample = SkipSample16;
        m_pfnWriteSample = WriteSample16;
        return S_OK;
    case 24:
        m_pfnReadSample = ReadSample24;
        m_pfnSkipSample = SkipSample24;
        m_pfnWriteSample = WriteSample24;
        return S_OK;
    case 32:
        UseFloatCeiling();
        return S_OK;
    default:
        return S_FALSE;
    }
}

namespace {

// Calls visit(slot, bit) for each channel of the mask, lowest bit first: the
// i-th set bit among bits 0..10 is slot i, and at most `channels` are walked.
template <class Visit>
void ForEachChannel(std::uint32_t mask, std::int32_t channels, Visit visit)
{
    int slot = 0;
    for (int bit = 0; bit < MAX_SOURCES && slot < channels; ++bit) {
        if (mask & (1u << bit)) {
            if (visit(slot, 1u << bit)) return;
            ++slot;
        }
    }
}

}  // namespace

HRESULT VolumeAdjustment::SetGainDb(std::uint32_t channelMask, float gainDb)
{
    const float linear = DecibelsToLinear(gainDb);
    const std::int32_t q13 = ToQ13(linear);
    ForEachChannel(m_dwChannelMask, m_iChannels, [&](int slot, std::uint32_t bit) {
        if (channelMask & bit) {
            m_fGainDb[slot] = gainDb;
            m_iGainQ13[slot] = q13;
            m_fGain[slot] = linear;
        }
        return false;
    });
    std::int32_t active = 0;
    for (std::int32_t slot = 0; slot < slots::ClampCount(m_iChannels); ++slot) active += m_fGainDb[slot] != 0.0f;
    m_iActiveChannels = active;
    return S_OK;
}

HRESULT VolumeAdjustment::GetGainDb(std::uint32_t channelMask, float* gainDb)
{
    float found = 0.0f;
    HRESULT result = S_OK;
    if ((channelMask & m_dwChannelMask) == 0) {
        result = S_FALSE;
    } else {
        ForEachChannel(m_dwChannelMask, m_iChannels, [&](int slot, std::uint32_t bit) {
            if (!(channelMask & bit)) return false;
            found = m_fGainDb[slot];
            return true;
        });
    }
    if (gainDb != nullptr) *gainDb = found;
    return result;
}

HRESULT VolumeAdjustment::ProcessChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames)
{
    if (!WorkPresent(m_iChannels)) return E_FAIL;
    // Only the format SetChannelFormat set up, with its own sample functions,
    // can be processed: after the mixer took the format over, nothing is touched.
    if (!m_bChannelFormatSet || frames < 0 || (frames > 0 && (src == nullptr || dst == nullptr))) return E_FAIL;
    if (m_iBitsPerSample != 16 && m_iBitsPerSample != 24 && m_iBitsPerSample != 32) return S_FALSE;
    if (frames > m_iFrames) {
        if (AllocateWork(m_iChannels, frames) != S_OK) return E_OUTOFMEMORY;
        m_iFrames = frames;
    }
    if (m_iBitsPerSample == 32)
        ProcessFloatChannels(src, dst, frames);
    else
        ProcessIntegerChannels(src, dst, frames);
    return S_OK;
}

namespace {

// The active channels of the first `channels` slots, in slot order: a channel
// at 0 dB (either sign) is passed over.
channel_kernels::ActiveChannels FindActiveChannels(std::int32_t channels, const float* gainDb, const std::int32_t* q13,
                                                   const float* gain)
{
    channel_kernels::ActiveChannels active{};
    active.channels = channels;
    for (std::int32_t c = 0; c < channels; ++c) {
        if (gainDb[c] == 0.0f) continue;
        active.slot[active.count] = c;
        active.q13[active.count] = q13[c];
        active.gain[active.count] = gain[c];
        ++active.count;
    }
    return active;
}

}  // namespace

void VolumeAdjustment::ProcessIntegerChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames)
{
    const channel_kernels::ActiveChannels active =
        FindActiveChannels(slots::ClampCount(m_iChannels), m_fGainDb, m_iGainQ13, m_fGain);
    const bool twentyFour = m_iBitsPerSample == 24;
    // An empty block may come without buffers, and a null pointer takes no
    // offset: nothing is gathered or scattered, though the limiter still runs.
    const bool samples = frames > 0;
    if (samples) (twentyFour ? channel_kernels::Gather24 : channel_kernels::Gather16)(src, frames, active, m_pWork);

    SoftLimitInt(m_pWork, frames, m_iActiveChannels);

    if (samples) (twentyFour ? channel_kernels::Scatter24 : channel_kernels::Scatter16)(m_pWork, frames, active, dst);
}

void VolumeAdjustment::ProcessFloatChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames)
{
    const std::int32_t channels = slots::ClampCount(m_iChannels);
    if (!WorkPresent(channels) || frames > m_iFrames || src == nullptr || dst == nullptr) return;
    const channel_kernels::ActiveChannels active = FindActiveChannels(channels, m_fGainDb, m_iGainQ13, m_fGain);
    float* work[MAX_SOURCES] = {};
    for (std::int32_t k = 0; k < active.count; ++k) work[k] = FloatWork(k);
    channel_kernels::GatherFloat(src, frames, active, work);

    SoftLimitFloat(m_iActiveChannels, frames);

    channel_kernels::ScatterFloat(work, frames, active, dst);
}
