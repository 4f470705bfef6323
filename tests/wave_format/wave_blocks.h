// Format blocks of any shape, for the portable readers' tests: a
// WAVEFORMATEXTENSIBLE's fields as far as a block goes, each block held in
// an allocation of exactly its size, so a read past it shows under the
// sanitizers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "wave_format.h"

namespace wave_blocks {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A block of `length` bytes (a WAVEFORMATEXTENSIBLE's fields as far as they
// go); cbSize 22 and the sub-format are written when the block is extensible.
struct Shape {
    std::uint16_t tag;
    std::uint16_t channels;
    std::uint16_t bits;
    std::uint16_t blockAlign;
    std::uint32_t length = WAVE_FORMAT_BYTES;
    FormatId subFormat = SUBFORMAT_ID_PCM;
    std::uint32_t mask = 0;
    std::uint16_t extraSize = 0;
};

inline Bytes BlockOf(const Shape& s)
{
    Bytes b(WAVE_FORMAT_EXTENSIBLE_BYTES > s.length ? WAVE_FORMAT_EXTENSIBLE_BYTES : s.length, 0);
    Put16(b, 0, s.tag);
    Put16(b, 2, s.channels);
    Put32(b, 4, 48000);
    Put32(b, 8, 48000u * s.blockAlign);
    Put16(b, 12, s.blockAlign);
    Put16(b, 14, s.bits);
    Put16(b, 16, s.extraSize);
    Put16(b, 18, s.bits);
    Put32(b, 20, s.mask);
    std::copy(std::begin(s.subFormat.bytes), std::end(s.subFormat.bytes), b.begin() + 24);
    b.resize(s.length);
    return b;
}

// The bytes on the heap, in an allocation of exactly their size.
class Exact {
public:
    explicit Exact(const Bytes& b) : bytes_(new std::uint8_t[b.size()]), size_(static_cast<std::uint32_t>(b.size()))
    {
        std::copy(b.begin(), b.end(), bytes_.get());
    }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::uint32_t size() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::uint32_t size_;
};

inline Shape Pcm(std::uint16_t channels, std::uint16_t bits)
{
    return {WAVE_TAG_PCM, channels, bits, static_cast<std::uint16_t>(channels * bits / 8)};
}

inline Shape Extensible(std::uint16_t channels, std::uint16_t bits, const FormatId& sub)
{
    Shape s{WAVE_TAG_EXTENSIBLE,          channels, bits, static_cast<std::uint16_t>(channels * bits / 8),
            WAVE_FORMAT_EXTENSIBLE_BYTES, sub};
    s.extraSize = WAVE_EXTENSION_BYTES;
    return s;
}

inline Shape Sized(Shape s, std::uint32_t length)
{
    s.length = length;
    return s;
}

}  // namespace wave_blocks
