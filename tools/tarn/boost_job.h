#pragma once

// `tarn boost`: one file through the engine, block by block, into another.

#include <cstdio>

#include "options.h"

// Checks everything that can be checked before writing, then processes,
// writes the output (and the plot) safely and prints the summary on
// `summary`. Throws ToolError; nothing is then left behind.
void RunBoost(const BoostOptions& options, std::FILE* summary);
