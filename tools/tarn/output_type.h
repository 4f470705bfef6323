#pragma once

// The file type of the output: the one its name's extension gives, holding
// the input's samples as they are. Settled before anything is written.

#include <string>

#include "audio_file.h"

// libsndfile's container type for an output name's extension (.wav, .flac,
// .aiff or .aif, .caf, .w64, .rf64; any case). Throws ToolError for any other.
int OutputContainer(const std::string& path);

// libsndfile's whole format for writing `input`'s samples, unconverted, into
// `container`: the input's own format when the container is the input's, else
// the container with the input's sample format (8-bit samples in the signed
// or unsigned form the container holds). Throws ToolError when the container
// cannot hold the samples, their channels or their rate.
int OutputFormat(int container, const std::string& path, const AudioFileInfo& input);
