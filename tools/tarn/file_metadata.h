#pragma once

// What a file carries besides its samples, as libsndfile reads and writes it:
// the INFO strings (title, artist, comment, date, ...), cue points with their
// labels, broadcast info and the instrument chunk (with its loops). The
// output keeps what its type can hold; libsndfile drops the rest.

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct FileMetadata {
    std::vector<std::pair<int, std::string>> strings;  // SF_STR_* and its text
    std::vector<SF_CUE_POINT> cues;
    std::optional<SF_BROADCAST_INFO> broadcast;
    std::optional<SF_INSTRUMENT> instrument;
};

FileMetadata ReadMetadata(SNDFILE* file);

// Before the first sample is written.
void WriteMetadata(SNDFILE* file, const FileMetadata& metadata);

// A WAV's LIST chunk of type INFO for the strings that have an INFO id, whole
// (header and padding); empty when there are none.
std::vector<std::uint8_t> InfoListChunk(const FileMetadata& metadata);
