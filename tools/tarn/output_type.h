#pragma once

// The file type of the output: the one its name's extension gives, holding
// the input's samples as they are. Settled before anything is written.

#include <cstdint>
#include <optional>
#include <string>

#include "audio_file.h"

// What the output is written as: libsndfile's container, and for AIFF which
// of its two forms the name asks for.
struct OutputType {
    int container = 0;
    bool aiffC = false;  // .aifc: AIFF-C, where libsndfile writes a form of it that readers take
};

// The output's type: the one `type` names (wav, wave, bwf, flac, aiff or aif,
// aifc, au, caf, w64, rf64; any case) when given, else WAV for standard
// output ("-"), else the one its name's extension gives (the same names
// after a dot). Throws ToolError for any other, and for a type that cannot
// be written to a pipe when the output is standard output.
OutputType OutputContainer(const std::string& path, const std::optional<std::string>& type);

// libsndfile's whole format for writing `input`'s samples, unconverted, as
// `type`: the input's own format when the container is the input's, else
// the container with the input's sample format (8-bit samples in the signed
// or unsigned form the container holds; AIFF takes them signed). AIFF is
// plain AIFF where it can hold the samples, AIFF-C (little-endian or float)
// for .aifc. A WAV whose known length passes what its 32-bit sizes hold is
// written as RF64. Throws ToolError when the container cannot hold the
// samples, their channels or their rate, or when an AIFF or AU would pass
// 4 GiB.
int OutputFormat(const OutputType& type, const std::string& path, const AudioFileInfo& input);

// `path` with the extension of the type `type` names, for a batch's outputs:
// unchanged without a type, or when its extension already names that type.
std::string NamedForType(const std::string& path, const std::optional<std::string>& type);
