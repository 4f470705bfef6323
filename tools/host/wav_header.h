#pragma once

// The RIFF/WAVE header the host writes before the samples: the format chunk
// is the format block of the connection the samples arrived on, or the
// input's own when the parser was shown another (presented_wave.h).

#include <cstdint>
#include <vector>

// The format chunk's body for a connection's format block (a WAVEFORMATEX
// of `block.size()` bytes, perhaps extensible): the 16 PCM fields for plain
// PCM, else the WAVEFORMATEX with the cbSize bytes that follow it, as far as
// the block goes. Empty when the block is shorter than a WAVEFORMATEX.
std::vector<std::uint8_t> FormatChunkBody(const std::vector<std::uint8_t>& block);

// Whether a RIFF file can hold this much: its sizes are 32-bit.
bool FitsRiff(std::uint64_t formatBytes, std::uint64_t dataBytes);

// Everything before the data chunk's samples. A format other than plain PCM
// gets a fact chunk with the frame count. The data chunk's pad byte, for an
// odd length, is the caller's to write after the samples. A body too short to
// hold a tag counts as not plain PCM.
std::vector<std::uint8_t> WavHeader(const std::vector<std::uint8_t>& formatBody, std::uint64_t dataBytes,
                                    std::uint64_t frames);
