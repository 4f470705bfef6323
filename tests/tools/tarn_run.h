#pragma once

// Runs of the tarn binary the tool tests are built with (TARN_TOOL).

#include <string>
#include <vector>

#include "tool_test_support.h"

namespace tool_test {

inline RunResult RunTarn(const std::vector<std::string>& args, bool stderrTerminal = false)
{
    return RunProgram(TARN_TOOL, args, stderrTerminal);
}

inline int StartTarn(const std::vector<std::string>& args) { return StartProgram(TARN_TOOL, args); }

}  // namespace tool_test
