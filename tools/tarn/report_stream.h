#pragma once

// The stream the reports go to (standard output, or standard error when the
// audio takes standard output): every write checked, so that a full disk or
// a reader that has gone ends the run with a message, never in silence.

#include <cstdio>
#include <string>

// Writes `text` to `stream` (standard output or error) and flushes it.
// Throws ToolError when either fails.
void WriteReport(std::FILE* stream, const std::string& text);
