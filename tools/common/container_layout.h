#pragma once

// A structural check of every container the tools read, before a library or
// a graph's parser reads it: libsndfile quietly reads what is there of a
// truncated file, drops the bytes of an incomplete last frame, and follows
// the last of two data chunks, where the tools must refuse all of them; both
// tools take the same files, in the same words. Each container is held to its own sizes
// and counts. Also gives the WAV format chunk as the file holds it, which the
// output keeps (channel mask, valid bits, sub-format).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "riff.h"

struct WaveFormatChunk : riff::FormatFields {
    bool extensible = false;         // tag 0xFFFE with the whole extension; channelMask counts then
    std::vector<std::uint8_t> body;  // the chunk's bytes as stored
};

enum class ContainerKind { Other, Wave, Rf64, Wave64, Aiff, Caf, Flac, Au };

struct ContainerLayout {
    ContainerKind kind = ContainerKind::Other;
    std::optional<WaveFormatChunk> waveFormat;
    std::uint64_t waveFormatOffset = 0;  // of the format chunk's body
    // The frames the container's own sizes and counts promise, where they
    // tell (for a stream read to its end, they do not); libsndfile must give
    // the same number.
    std::optional<std::int64_t> frames;
    // The audio's length is not in the header (RIFF and data sizes of
    // 0xFFFFFFFF, as a writer to a pipe leaves them; a CAF data size of -1):
    // the audio runs to the end of the input, and no frame count holds.
    bool readToEnd = false;
    // Where a WAVE family file's samples lie (for one read to its end, to the
    // end of a known input); where the samples of any input read to its end
    // begin.
    std::optional<std::uint64_t> audioOffset;
    std::optional<std::uint64_t> audioBytes;
    // Why the input cannot be taken ("truncated: ...", "corrupt: ..."); empty
    // when sound, or when the input is of a kind not checked here.
    std::string problem;
};

// Where the container's bytes come from. `read` fills all of `bytes` at
// `offset` or returns false. `length` is empty for a stream whose end is not
// known (a pipe, standard input): then `read` gives what is known of its head,
// and what lies beyond is taken to be there.
struct ByteSource {
    std::function<bool(std::uint64_t offset, void* buffer, std::size_t bytes)> read;
    std::optional<std::uint64_t> length;
};

ContainerLayout InspectContainer(const ByteSource& source);

// A whole file of `size` bytes held in memory.
ContainerLayout InspectWholeFile(const std::uint8_t* bytes, std::uint64_t size);

// The first `bytes` bytes of a stream whose length is unknown.
ContainerLayout InspectStreamHead(const std::uint8_t* head, std::size_t bytes);

// Why libsndfile's frame count for the input disagrees with the container's,
// or nothing when they agree or the container gives none.
std::string FrameCountProblem(const ContainerLayout& layout, std::int64_t libraryFrames);
