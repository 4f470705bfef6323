#pragma once

// The file type of the output: the one its name's extension gives, holding
// the input's samples as they are. Settled before anything is written.

#include <string>

#include "audio_file.h"

#include <optional>

// libsndfile's container type for the output: the one `type` names (wav,
// flac, aiff or aif, caf, w64, rf64; any case) when given, else WAV for
// standard output ("-"), else the one its name's extension gives (the same
// names after a dot). Throws ToolError for any other, and for a type that
// cannot be written to a pipe when the output is standard output.
int OutputContainer(const std::string& path, const std::optional<std::string>& type);

// libsndfile's whole format for writing `input`'s samples, unconverted, into
// `container`: the input's own format when the container is the input's, else
// the container with the input's sample format (8-bit samples in the signed
// or unsigned form the container holds). Throws ToolError when the container
// cannot hold the samples, their channels or their rate.
int OutputFormat(int container, const std::string& path, const AudioFileInfo& input);
