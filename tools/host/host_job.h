#pragma once

// `tarn_host`: one WAV file through the registered filter in a graph, into
// another.

#include <cstdio>

#include "host_options.h"

// Checks what can be checked before the graph runs, runs it, checks that the
// whole data chunk came through, writes the output safely and prints the
// summary on `summary`. Throws ToolError; nothing is then left behind. COM
// must be initialised on the calling thread.
void RunHostBoost(const HostOptions& options, std::FILE* summary);
