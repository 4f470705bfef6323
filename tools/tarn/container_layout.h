#pragma once

// A structural check of RIFF (WAV) and FORM (AIFF) files before libsndfile
// reads them: libsndfile quietly reads what is there of a truncated file, and
// drops the bytes of an incomplete last frame, where tarn must refuse both.
// Also gives the WAV format chunk as the file holds it, which the output
// keeps (channel mask, valid bits, sub-format).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "riff.h"

struct WaveFormatChunk : riff::FormatFields {
    bool extensible = false;         // tag 0xFFFE with the whole extension; channelMask counts then
    std::vector<std::uint8_t> body;  // the chunk's bytes as stored
};

enum class ContainerKind { Other, Wave, Aiff };

struct ContainerLayout {
    ContainerKind kind = ContainerKind::Other;
    std::optional<WaveFormatChunk> waveFormat;
    std::uint64_t waveFormatOffset = 0;  // of the format chunk's body
    // Why the file cannot be taken ("truncated: ...", "corrupt: ..."); empty
    // when sound, or when the file is of another kind.
    std::string problem;
};

// Reads the file's chunk headers with pread; the file offset is not moved.
ContainerLayout InspectContainer(int fd);
