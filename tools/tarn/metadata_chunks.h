#pragma once

// The metadata chunks libsndfile does not write, added to a file it has
// written and closed: cue labels (LIST adtl) in WAV, cue points and their
// labels in RF64, markers and the instrument chunk (with its loops) in AIFF.
// Each container takes them after its audio, where its readers look for
// them; its size field is brought up to date.

#include <cstdint>
#include <string>
#include <vector>

#include "file_metadata.h"

// The chunks a finished file of libsndfile's `format` lacks, whole (headers
// and padding), in its byte order; empty when it lacks none.
std::vector<std::uint8_t> MissingMetadataChunks(int format, const FileMetadata& metadata);

// Appends them to the file open on `fd` (a regular file, read and written
// in place; `name` as messages name it). Throws ToolError when they cannot
// be written, or would take a file's 32-bit size past what it holds.
void AddMissingMetadataChunks(int fd, int format, const FileMetadata& metadata, const std::string& name);
