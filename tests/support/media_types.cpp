/*
 * Turns a short description of a wave format into WAVEFORMATEX or WAVEFORMATEXTENSIBLE bytes, and
 * wraps such bytes in an AM_MEDIA_TYPE that points into its own vector. FormatBlock copies a
 * shape's fields unchecked, so a field changed after the shape was made reaches the block as it
 * stands. Whatever gives a TestMediaType a new block, or cuts it, must end in Point, since the
 * struct's pointer and length have to follow the vector.
 */
#include "media_types.h"

#include <cstring>

namespace {

constexpr WORD kExtensionBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);

// Multiplies before it divides: 2 channels of 16 bits give 32 / 8 = 4, and 1 channel of 12 bits
// rounds down to 1.
WORD BlockAlign(WORD channels, WORD bits) { return static_cast<WORD>(channels * bits / 8); }

// The media subtype that stands for a wave format tag.
GUID SubtypeForTag(WORD tag)
{
    // Wave subtypes share all but Data1, which holds the tag: tag 3 gives the IEEE float subtype.
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = tag;
    return subtype;
}

}  // namespace

WaveShape Pcm(WORD channels, WORD bits, DWORD rate)
{
    return {WAVE_FORMAT_PCM, channels, rate, bits, BlockAlign(channels, bits), GUID_NULL, 0};
}

WaveShape IeeeFloat(WORD channels, DWORD rate)
{
    return {WAVE_FORMAT_IEEE_FLOAT, channels, rate, 32, BlockAlign(channels, 32), GUID_NULL, 0};
}

WaveShape Extensible(WORD channels, WORD bits, const GUID& subFormat, DWORD rate)
{
    return {WAVE_FORMAT_EXTENSIBLE, channels, rate, bits, BlockAlign(channels, bits), subFormat, 0};
}

WaveShape WithMask(WaveShape shape, DWORD mask)
{
    shape.channelMask = mask;
    return shape;
}

std::vector<BYTE> FormatBlock(const WaveShape& shape)
{
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = shape.tag;
    f.Format.nChannels = shape.channels;
    f.Format.nSamplesPerSec = shape.rate;
    f.Format.nAvgBytesPerSec = shape.rate * shape.blockAlign;
    f.Format.nBlockAlign = shape.blockAlign;
    f.Format.wBitsPerSample = shape.bits;
    const bool extensible = shape.tag == WAVE_FORMAT_EXTENSIBLE;
    if (extensible) {
        f.Format.cbSize = kExtensionBytes;
        f.Samples.wValidBitsPerSample = shape.bits;
        f.dwChannelMask = shape.channelMask;
        f.SubFormat = shape.subFormat;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(&f);
    return std::vector<BYTE>(bytes, bytes + (extensible ? sizeof f : sizeof f.Format));
}

WAVEFORMATEX FormatHead(const WaveShape& shape)
{
    const std::vector<BYTE> block = FormatBlock(shape);
    WAVEFORMATEX format{};
    // FormatBlock returns at least these 18 bytes, so the copy stays inside; for an extensible
    // shape cbSize still says 22.
    std::memcpy(&format, block.data(), sizeof format);
    return format;
}

TestMediaType::TestMediaType(const WaveShape& shape)
    : TestMediaType(MEDIATYPE_Audio, FORMAT_WaveFormatEx, FormatBlock(shape))
{
    m_type.subtype = shape.tag == WAVE_FORMAT_EXTENSIBLE ? shape.subFormat : SubtypeForTag(shape.tag);
}

TestMediaType::TestMediaType(const GUID& major, const GUID& formatType, std::vector<BYTE> block)
    : m_type{}, m_block(std::move(block))
{
    m_type.majortype = major;
    m_type.subtype = MEDIASUBTYPE_PCM;
    m_type.bFixedSizeSamples = TRUE;
    m_type.lSampleSize = 1;
    m_type.formattype = formatType;
    Point();
}

TestMediaType::TestMediaType(const AM_MEDIA_TYPE& type)
    : m_type(type), m_block(type.pbFormat, type.pbFormat == nullptr ? type.pbFormat : type.pbFormat + type.cbFormat)
{
    Point();
}

// The default copy would leave pbFormat pointing into the other object's vector.
TestMediaType::TestMediaType(const TestMediaType& other) : m_type(other.m_type), m_block(other.m_block) { Point(); }

TestMediaType& TestMediaType::operator=(const TestMediaType& other)
{
    m_type = other.m_type;
    m_block = other.m_block;
    Point();
    return *this;
}

void TestMediaType::Truncate(ULONG length)
{
    // A length past the end leaves the block as it is.
    if (length < m_block.size()) m_block.resize(length);
    Point();
}

HRESULT TestMediaType::CopyTo(AM_MEDIA_TYPE* target) const
{
    if (target == nullptr) return E_POINTER;
    *target = m_type;
    // Dropped at once, so the target never keeps a pointer into this object's vector, not even
    // when the allocation fails.
    target->pbFormat = nullptr;
    if (!m_block.empty()) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(m_block.size()));
        if (target->pbFormat == nullptr) return E_OUTOFMEMORY;
        std::memcpy(target->pbFormat, m_block.data(), m_block.size());
    }
    return S_OK;
}

void TestMediaType::Point()
{
    m_type.cbFormat = static_cast<ULONG>(m_block.size());
    m_type.pbFormat = m_block.empty() ? nullptr : m_block.data();
    m_type.pUnk = nullptr;
}
