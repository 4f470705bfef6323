// The mixer: up to MAX_SOURCES interleaved sources, each on a gain ramp,
// summed into planar work values, passed through the limiter and written back
// interleaved. Integer blocks ramp in Q11 fixed point, floats in single
// precision.

#include <cstdint>
#include <cstring>
#include <limits>

#include "fixed_point.h"
#include "kernels.h"
#include "kernels_plain.h"
#include "sample_memory.h"
#include "volume.h"

using namespace fixed_point;
using namespace sample_memory;

namespace {

// Plain summing (the mixer not configured) clamps to these, symmetric.
constexpr std::int32_t kPlainMax16 = std::numeric_limits<std::int16_t>::max();
constexpr std::int32_t kPlainMax8 = std::numeric_limits<std::int8_t>::max();
constexpr std::int32_t kEightBitMax = std::numeric_limits<std::uint8_t>::max();

using kernels::plain::Pcm16;
using kernels::plain::Pcm8;

// One source's fixed-point ramp as the inner mix loop runs it. The gain moves
// from S toward E and never leaves that range, so it always fits 32 bits.
struct Q11Ramp {
    std::int64_t gain;
    std::uint32_t error;
    std::int32_t step;
    std::uint32_t remainder;
    std::uint32_t length;
    bool rising;
    bool ramping;

    void Advance()
    {
        gain += step;
        error += remainder;
        if (error > length) {
            error -= length;
            gain += rising ? 1 : -1;
        }
    }
};

}  // namespace

HRESULT VolumeAdjustment::AddSource(const std::uint8_t* source, float startGain, float endGain)
{
    if (m_iSources >= MAX_SOURCES || source == nullptr) return E_FAIL;
    const int n = m_iSources;
    if (n == 0) m_iSourceFrames = m_iFrames;
    if (m_iBitsPerSample == 16) m_pCursor[n] = source;
    m_pSource[n] = source;
    m_fStartGain[n] = startGain;
    m_fEndGain[n] = endGain;

    const std::int32_t steps = Saturate32(static_cast<std::int64_t>(m_iChannels) * m_iFrames - 1);
    // A block of one sample has no step: the sample takes the start gain. A
    // zero difference over any length is itself, sign and all, so a flat
    // ramp (every block at a steady boost) needs no division.
    const float difference = endGain - startGain;
    m_fGainStep[n] = steps > 0 ? (difference == 0.0f ? difference : difference / static_cast<float>(steps)) : 0.0f;
    m_iRampLength = steps;

    const std::int32_t start = ToQ11(startGain);
    const std::int32_t end = ToQ11(endGain);
    m_iGainQ11[n] = start;
    // Where the difference leaves 32 bits it saturates; the ramp then stops
    // short of E but stays within 32 bits.
    const std::int32_t diff = SaturateSymmetric32(static_cast<std::int64_t>(end) - start);
    const std::int32_t magnitude = diff < 0 ? -diff : diff;
    const bool divides = steps > 0 && diff != 0;
    m_iStepQ11[n] = divides ? diff / steps : 0;
    m_iStepRemainder[n] = divides ? magnitude % steps : 0;
    m_bRising[n] = end > start;
    m_bRamping[n] = end != start;
    m_iStepError[n] = 0;
    m_iSources = n + 1;
    return S_OK;
}

HRESULT VolumeAdjustment::Boost(const std::uint8_t* source, std::uint8_t* destination, std::int32_t sampleRate,
                                std::int32_t channels, std::int32_t bitsPerSample, std::int32_t frames, float startGain,
                                float endGain)
{
    HRESULT status = SetMixFormat(sampleRate, channels, bitsPerSample, frames);
    if (status == S_OK) status = AddSource(source, startGain, endGain);
    if (status == S_OK) status = Mix(destination);
    return status;
}

HRESULT VolumeAdjustment::BoostInPlace(std::uint8_t* block, std::int32_t sampleRate, std::int32_t channels,
                                       std::int32_t bitsPerSample, std::int32_t frames, float startGain, float endGain)
{
    return Boost(block, block, sampleRate, channels, bitsPerSample, frames, startGain, endGain);
}

HRESULT VolumeAdjustment::Mix(std::uint8_t* destination)
{
    if (m_iFrames == 0) return S_FALSE;
    if (!WorkPresent(m_iChannels)) return E_FAIL;
    if (destination == nullptr) return E_FAIL;
    // Sources hold the block they were registered for, and no more.
    if (m_iSources > 0 && m_iSourceFrames != m_iFrames) return E_FAIL;

    HRESULT result = S_OK;
    if (m_iSources == 1 && (!m_bMixReady || (m_fStartGain[0] == 1.0f && m_fEndGain[0] == 1.0f))) {
        if (destination != m_pSource[0]) std::memmove(destination, m_pSource[0], PassThroughBytes());
    } else if (!m_bMixReady) {
        // Plain summing writes only the widths it knows; any other leaves the block.
        SumPlain(destination);
    } else if (m_iBitsPerSample == 16 || m_iBitsPerSample == ONEBYTE) {
        MixInteger(destination);
    } else if (m_iBitsPerSample == 32) {
        MixFloat(destination);
    } else {
        // No mix exists for this width: the block is left as it is.
        result = S_FALSE;
    }
    m_iSources = 0;
    return result;
}

// The pass-through copies N x width / 8 bytes at any width. A negative width
// copies nothing, and so does a size no address space can hold, which no
// caller's block can have.
std::size_t VolumeAdjustment::PassThroughBytes() const
{
    const std::int64_t samples = static_cast<std::int64_t>(m_iChannels) * m_iFrames;
    if (samples <= 0 || m_iBitsPerSample <= 0) return 0;
    // Checked without a 64-bit division, which 32-bit builds make a call.
    std::int64_t bits;
    if (__builtin_mul_overflow(samples, static_cast<std::int64_t>(m_iBitsPerSample), &bits)) return 0;
    const std::int64_t bytes = bits / 8;
    if constexpr (sizeof(std::size_t) < sizeof(std::int64_t)) {
        if (static_cast<std::uint64_t>(bytes) > std::numeric_limits<std::size_t>::max()) return 0;
    }
    return static_cast<std::size_t>(bytes);
}

void VolumeAdjustment::SumPlain(std::uint8_t* destination)
{
    const std::int64_t samples = static_cast<std::int64_t>(m_iChannels) * m_iFrames;
    if (m_iBitsPerSample == 16) {
        for (std::int64_t k = 0; k < samples; ++k) {
            std::int32_t sum = 0;
            for (int j = 0; j < m_iSources; ++j) {
                sum += LoadInt16(m_pCursor[j]);
                m_pCursor[j] += kInt16Bytes;
            }
            // The floor is -32767, keeping the range symmetric.
            sum = sum > kPlainMax16 ? kPlainMax16 : (sum < -kPlainMax16 ? -kPlainMax16 : sum);
            StoreInt16(destination + kInt16Bytes * k, static_cast<std::int16_t>(sum));
        }
    } else if (m_iBitsPerSample == ONEBYTE) {
        for (std::int64_t k = 0; k < samples; ++k) {
            std::int32_t sum = 0;
            for (int j = 0; j < m_iSources; ++j) sum += Pcm8::Read(m_pSource[j]++);
            destination[k] = static_cast<std::uint8_t>(
                sum > kPlainMax8 ? kEightBitMax : (sum < -kPlainMax8 ? 0 : sum + kEightBitSilence));
        }
    }
}

namespace {

// Mixes the registered sources of an 8-bit or 16-bit block into the planar
// work buffers, at 16-bit scale. The accumulator is 64 bits wide, so a sum
// that would leave 32 bits saturates instead of wrapping; every sum that fits
// comes out as in 32-bit arithmetic.
template <class Format>
void GatherInteger(const kernels::Table& kernel, const std::uint8_t** cursors, int sources, Q11Ramp* ramps,
                   std::int32_t* const* work, std::int32_t channels, std::int32_t frames)
{
    if (sources == 1 && !ramps[0].ramping) {
        // The filter's case: one source at a constant gain. The order of the
        // samples does not matter here, so each channel is a strided run.
        const std::size_t stride = Format::kBytes * static_cast<std::size_t>(channels);
        const std::int64_t gain = ramps[0].gain;
        if (gain >= -kernels::kNarrowGainLimit && gain <= kernels::kNarrowGainLimit) {
            const auto narrow = static_cast<std::int32_t>(gain);
            if constexpr (Format::kBytes == 1)
                kernel.gather8(cursors[0], work, channels, frames, narrow);
            else
                kernel.gather16(cursors[0], work, channels, frames, narrow);
        } else {
            for (std::int32_t c = 0; c < channels; ++c) {
                const std::uint8_t* p = cursors[0] + Format::kBytes * static_cast<std::size_t>(c);
                std::int32_t* out = work[c];
                for (std::int32_t f = 0; f < frames; ++f, p += stride)
                    out[f] = Saturate32((Format::Read(p) * gain) >> Format::kWorkShift);
            }
        }
        cursors[0] += stride * static_cast<std::size_t>(frames);
        return;
    }
    for (std::int32_t f = 0; f < frames; ++f) {
        for (std::int32_t c = 0; c < channels; ++c) {
            std::int64_t acc = 0;
            for (int j = 0; j < sources; ++j) {
                acc += Format::Read(cursors[j]) * ramps[j].gain;
                cursors[j] += Format::kBytes;
                if (ramps[j].ramping) ramps[j].Advance();
            }
            work[c][f] = Saturate32(acc >> Format::kWorkShift);
        }
    }
}

}  // namespace

void VolumeAdjustment::MixInteger(std::uint8_t* destination)
{
    const bool sixteen = m_iBitsPerSample == 16;
    const std::uint8_t** cursors = sixteen ? m_pCursor : m_pSource;
    Q11Ramp ramps[MAX_SOURCES];
    for (int j = 0; j < m_iSources; ++j)
        ramps[j] = {m_iGainQ11[j],
                    static_cast<std::uint32_t>(m_iStepError[j]),
                    m_iStepQ11[j],
                    static_cast<std::uint32_t>(m_iStepRemainder[j]),
                    static_cast<std::uint32_t>(m_iRampLength),
                    m_bRising[j] != 0,
                    m_bRamping[j] != 0};

    const kernels::Table& kernel = kernels::Active();
    if (sixteen)
        GatherInteger<Pcm16>(kernel, cursors, m_iSources, ramps, m_pWork, m_iChannels, m_iFrames);
    else
        GatherInteger<Pcm8>(kernel, cursors, m_iSources, ramps, m_pWork, m_iChannels, m_iFrames);

    for (int j = 0; j < m_iSources; ++j) {
        m_iGainQ11[j] = Saturate32(ramps[j].gain);
        m_iStepError[j] = static_cast<std::int32_t>(ramps[j].error);
    }

    SoftLimitInt(m_pWork, m_iFrames, m_iChannels);

    if (sixteen)
        kernel.scatter16(destination, m_pWork, m_iChannels, m_iFrames);
    else
        kernel.scatter8(destination, m_pWork, m_iChannels, m_iFrames);
}

void VolumeAdjustment::MixFloat(std::uint8_t* destination)
{
    float* work[MAX_SOURCES];
    for (int c = 0; c < m_iChannels; ++c) work[c] = FloatWork(c);

    const kernels::Table& kernel = kernels::Active();
    if (m_iSources == 1 && !m_bRamping[0]) {
        // One source at a constant gain: each channel is a strided run.
        kernel.gatherFloat(m_pSource[0], work, m_iChannels, m_iFrames, m_fStartGain[0]);
        m_pSource[0] += kFloatBytes * static_cast<std::size_t>(m_iChannels) * static_cast<std::size_t>(m_iFrames);
    } else {
        MixFloatSources(work);
    }

    SoftLimitFloat(m_iChannels, m_iFrames);

    kernel.scatterFloat(destination, work, m_iChannels, m_iFrames);
}

void VolumeAdjustment::MixFloatSources(float* const* work)
{
    for (std::int32_t f = 0; f < m_iFrames; ++f) {
        for (std::int32_t c = 0; c < m_iChannels; ++c) {
            float sum = 0.0f;
            for (int j = 0; j < m_iSources; ++j) {
                const float g = m_fStartGain[j];
                sum = sum + LoadFloat(m_pSource[j]) * g;
                m_pSource[j] += kFloatBytes;
                if (m_bRamping[j]) m_fStartGain[j] = m_fGainStep[j] + g;
            }
            work[c][f] = sum;
        }
    }
}
