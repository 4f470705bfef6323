#pragma once

// A plain-PCM WAV file as the graph's parser is shown it when it cannot place
// the file's own format chunk: Wine 8.0's WAVE parser knows no speaker layout
// for a plain chunk of 3, 7, 9, 10 or 11 channels and offers such a file in
// no media type, while it takes the same samples under an extensible chunk,
// whatever its channel mask. So the file is presented as a header of its own
// (a format chunk rewritten as WAVE_FORMAT_EXTENSIBLE, then the data chunk's
// header) followed by the file's data chunk, read from the file where it
// lies. Other chunks are left out; the parser reads none of them. The data
// chunk ends the presentation without its pad byte: Wine's parser delivers
// nothing from an odd-length data chunk that has one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wave_layout.h"

class PresentedWave {
public:
    // `fileBytes`: the whole file `layout` was read from, alive for as long
    // as this. The layout must hold plain PCM (tag 1).
    PresentedWave(const WaveLayout& layout, const std::uint8_t* fileBytes);

    std::uint64_t Size() const { return m_header.size() + m_dataBytes; }
    // Copies up to `count` bytes from `offset` into `out`: fewer at the end,
    // none past it. Returns how many it copied.
    std::size_t Read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;

private:
    std::vector<std::uint8_t> m_header;
    const std::uint8_t* m_data;
    std::uint64_t m_dataBytes;
};

// Whether a file the parser offered in no media type can be presented as
// extensible: plain PCM the filter takes.
bool CanPresentAsExtensible(const WaveLayout& layout);

// The header block the output keeps for such a file: the input's own plain
// format, as a WAVEFORMATEX of tag 1, for the samples that arrived under the
// extensible one.
std::vector<std::uint8_t> PlainFormatBlock(const WaveFormatFields& format);
