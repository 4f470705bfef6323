#pragma once

// Audio media types of any shape for the filter's tests, consistent or not:
// the format block is built field by field and owned by the type.

#include <vector>

#include "platform.h"

struct WaveShape {
    WORD tag;
    WORD channels;
    DWORD rate;
    WORD bits;
    WORD blockAlign;
    GUID subFormat;     // extensible tag only
    DWORD channelMask;  // extensible tag only
};

// Consistent shapes: block align = channels x bits / 8.
WaveShape Pcm(WORD channels, WORD bits, DWORD rate = 44100);
WaveShape IeeeFloat(WORD channels, DWORD rate = 44100);
WaveShape Extensible(WORD channels, WORD bits, const GUID& subFormat, DWORD rate = 44100);
// The shape with another channel mask.
WaveShape WithMask(WaveShape shape, DWORD mask);

// The WAVEFORMATEX bytes of a shape: 18 bytes with cbSize 0, or 40 with
// cbSize 22 for the extensible tag.
std::vector<BYTE> FormatBlock(const WaveShape& shape);

// The WAVEFORMATEX at the head of the shape's block.
WAVEFORMATEX FormatHead(const WaveShape& shape);

// An AM_MEDIA_TYPE that owns its format block. The block's bytes can be cut
// short or replaced to build types no parser would send.
class TestMediaType {
public:
    explicit TestMediaType(const WaveShape& shape);
    TestMediaType(const GUID& major, const GUID& formatType, std::vector<BYTE> block);
    // A copy of a type someone else owns (its pUnk is not kept).
    explicit TestMediaType(const AM_MEDIA_TYPE& type);
    TestMediaType(const TestMediaType& other);
    TestMediaType& operator=(const TestMediaType& other);

    const AM_MEDIA_TYPE* get() const { return &m_type; }
    AM_MEDIA_TYPE* get() { return &m_type; }
    // Keeps the first `length` bytes of the block; 0 leaves no block at all.
    void Truncate(ULONG length);
    // Fills a caller's type the way IPin::ConnectionMediaType does: the format
    // block in memory from CoTaskMemAlloc.
    HRESULT CopyTo(AM_MEDIA_TYPE* target) const;
    const std::vector<BYTE>& Block() const { return m_block; }

private:
    void Point();

    AM_MEDIA_TYPE m_type;
    std::vector<BYTE> m_block;
};
