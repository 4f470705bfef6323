#pragma once

// `tarn boost`: one file through the engine, block by block, into another.

#include <atomic>

#include "options.h"
#include "progress.h"
#include "summary.h"

// Checks everything that can be checked before writing, then processes,
// writes the output (and the plot) safely, showing its progress on
// `progress`, and returns the summary. Once `stop` (when given) is set the
// run ends early with StopRequest. Throws ToolError; nothing is then left
// behind.
RunSummary RunBoost(const BoostOptions& options, const ProgressTarget& progress,
                    const std::atomic<bool>* stop = nullptr);
