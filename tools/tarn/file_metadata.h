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

// AIFF's instrument chunk holds two loops: the sustain and the release loop.
inline constexpr int kAiffLoops = 2;

// Whether any cue point has a label (its name).
bool HasCueLabels(const FileMetadata& metadata);

// Who writes an output's metadata: libsndfile, then the tool's chunk writer
// (a file); libsndfile alone (a pipe); the tool's own WAV stream header,
// which holds the strings alone.
enum class MetadataWriter { File, Pipe, WaveStream };

// What of `metadata` an output of libsndfile's `format` cannot keep, as the
// summary names it ("cue_points,instrument"); empty when it keeps it all.
std::string UnkeptMetadata(const FileMetadata& metadata, int format, MetadataWriter writer);
