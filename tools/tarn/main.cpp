// tarn: the gain engine of the Tarn.ax filter over audio files.

#include <cstdio>
#include <string>
#include <vector>

#include "boost_job.h"
#include "options.h"
#include "tool_error.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunTool("tarn", [&] {
        const Command command = ParseCommandLine(args);
        switch (command.kind) {
        case CommandKind::Help: std::fputs(HelpText().c_str(), stdout); break;
        case CommandKind::Version: std::fputs(VersionText().c_str(), stdout); break;
        case CommandKind::Boost: RunBoost(command.boost, stdout); break;
        }
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
    });
}
