#pragma once

// `tarn boost IN... -o DIR`: every input through its own engine and
// pipeline, as many files at once as there are cores.

#include <cstdio>

#include "options.h"

// Boosts each of the command's inputs into its directory. Each file's
// summary goes to `out` as soon as it is done, each failure to standard error
// as one line "tarn: INPUT: why"; a failure stops no other file. Returns the
// exit status: 1 when any file failed. Throws ToolError when the directory
// cannot take the outputs, before any file is touched.
int RunBatch(const Command& command, std::FILE* out);
