#pragma once

// `tarn_host`: one WAV file through the registered filter in a graph, into
// another.

#include <cstdio>

#include "host_options.h"

// Checks what can be checked before the graph runs, runs it, checks that the
// whole data chunk came through, writes the output safely and prints the
// summary on `summary`. Throws ToolError; nothing is then left behind. COM
// must be initialised on the calling thread.
//
// When the graph's Stop does not return after the end of the stream, the
// output is still complete and written; the result says so (the process
// should end without waiting for the thread inside the graph).
enum class HostRunEnd { Stopped, StopHung };
// Stop returns within milliseconds unless it hangs.
inline constexpr unsigned long kHostStopLimitMs = 10000;
HostRunEnd RunHostBoost(const HostOptions& options, std::FILE* summary);
