#pragma once

// The summary as JSON: one object on one line per file (JSON Lines for a
// batch), with the `key: value` summary's keys and typed values.

#include <string>

#include "options.h"
#include "summary.h"

// The run's summary, ending in a newline. Texts that are not valid UTF-8 (a
// file name may be any bytes) are written with U+FFFD for each bad byte and
// kept exactly in a `<key>_hex` field beside them.
std::string JsonSummary(const RunSummary& summary);

// A file that failed: its input, its output and the error's message.
std::string JsonFailure(const std::string& input, const std::string& output, const std::string& error);

// What a run writes to standard output after a file in `report`'s form.
std::string ReportText(Report report, const RunSummary& summary);
