/*
 * Feeds blocks of interleaved frames to the audio engines and reports their HRESULTs. BoostBlocks
 * passes its format and boost with each call, whereas ChannelGainBlocks configures its engine
 * once, in the constructor, and returns any failure from there on each later call. The mask
 * helpers work out which speakers a stream's channels stand for and how many of them the engine
 * serves. That count decides whether a block is processed directly or through a packed copy.
 */
#include "block_processor.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t kMonoMask = 0x4;    // front centre
constexpr std::uint32_t kStereoMask = 0x3;  // front left and right
constexpr std::int32_t kMaskBits = 32;

// Anything but S_OK counts as a failure, even another success code. Both arguments are evaluated
// before the call, so the second step runs even if the first failed.
HRESULT FirstFailure(HRESULT first, HRESULT next) { return first != S_OK ? first : next; }

}  // namespace

BoostBlocks::BoostBlocks(const StreamFormat& format, float boost) : m_format(format), m_boost(boost) {}

// Takes effect with the next block, since the boost is passed on each call.
void BoostBlocks::SetBoost(float boost) { m_boost = boost; }

HRESULT BoostBlocks::ProcessBlock(std::uint8_t* block, std::int32_t frames)
{
    return m_engine.BoostInPlace(block, m_format.sampleRate, m_format.channels, BitsPerSample(m_format.encoding),
                                 frames, m_boost, m_boost);
}

HRESULT BoostBlocks::ProcessBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t frames)
{
    return m_engine.Boost(source, destination, m_format.sampleRate, m_format.channels, BitsPerSample(m_format.encoding),
                          frames, m_boost, m_boost);
}

std::uint32_t StandardLayoutMask(std::int32_t channels)
{
    if (channels == 1) return kMonoMask;
    if (channels == 2) return kStereoMask;
    // Shifting a 32-bit value by 32 or more is undefined, so these counts are handled apart. Below
    // that, 6 channels give (1 << 6) - 1 = 0x3F.
    if (channels >= kMaskBits) return ~0u;
    return channels > 0 ? (1u << channels) - 1 : 0u;
}

// A file mask of 0 means that none was given. Surplus high bits are dropped: 0x60F with 4 channels
// becomes 0xF. A mask with too few bits is kept as it is.
std::uint32_t ChannelLayoutMask(std::uint32_t fileMask, std::int32_t channels)
{
    std::uint32_t mask = fileMask != 0 ? fileMask : StandardLayoutMask(channels);
    std::uint32_t kept = 0;
    for (std::int32_t n = 0; n < channels && mask != 0; ++n) {
        // Isolates the lowest set bit: 0x600 gives 0x200.
        const std::uint32_t lowest = mask & (0u - mask);
        kept |= lowest;
        mask &= ~lowest;
    }
    return kept;
}

std::int32_t ServedChannels(std::uint32_t layoutMask) { return std::popcount(layoutMask & kServedSpeakerBits); }

ChannelGainBlocks::ChannelGainBlocks(const StreamFormat& format, std::uint32_t layoutMask, std::uint32_t gainMask,
                                     float gainDb)
    : m_format(format), m_served(ServedChannels(layoutMask)), m_status(S_OK)
{
    // A constructor has no result to return, so the status is kept for ProcessBlock.
    m_status = m_engine.SetChannelFormat(layoutMask, format.sampleRate, BitsPerSample(format.encoding));
    m_status = FirstFailure(m_status, m_engine.SetGainDb(gainMask, gainDb));
}

HRESULT ChannelGainBlocks::ProcessBlock(std::uint8_t* block, std::int32_t frames)
{
    if (m_status != S_OK) return m_status;
    if (m_served == m_format.channels) return m_engine.ProcessChannels(block, block, frames);

    // The engine's frame holds the served channels only: give it those, then
    // put them back among the others.
    const std::size_t sampleBytes = static_cast<std::size_t>(BytesPerSample(m_format.encoding));
    // The copies take the start of each frame, so the served channels must come first in it. With
    // 2 of 6 channels served at 16 bits, 4 of every 12 bytes are moved.
    const std::size_t servedBytes = sampleBytes * static_cast<std::size_t>(m_served);
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(m_format.channels);
    const auto count = static_cast<std::size_t>(frames);
    // A member, so that later blocks can reuse its memory.
    m_packed.resize(servedBytes * count);
    // With no served channel the block stays as it is and the engine is not called.
    if (servedBytes == 0) return S_OK;
    for (std::size_t f = 0; f < count; ++f)
        std::memcpy(m_packed.data() + f * servedBytes, block + f * frameBytes, servedBytes);
    const HRESULT status = m_engine.ProcessChannels(m_packed.data(), m_packed.data(), frames);
    for (std::size_t f = 0; f < count; ++f)
        std::memcpy(block + f * frameBytes, m_packed.data() + f * servedBytes, servedBytes);
    return status;
}

HRESULT ChannelGainBlocks::ProcessBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t frames)
{
    // The whole frame is copied first, so channels that the engine does not serve reach the
    // destination unchanged. The buffers must not overlap. The check keeps a negative count from
    // becoming a huge size.
    if (frames > 0) std::memcpy(destination, source, static_cast<std::size_t>(frames) * BlockAlign(m_format));
    return ProcessBlock(destination, frames);
}
