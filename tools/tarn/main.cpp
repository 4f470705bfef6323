// tarn: the gain engine of the Tarn.ax filter over audio files.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch_job.h"
#include "boost_job.h"
#include "json_summary.h"
#include "options.h"
#include "tool_error.h"

namespace {

int RunOneFile(const Command& command)
{
    const ProgressTarget progress{command.report == Report::Quiet ? -1 : STDERR_FILENO};
    // Audio on standard output leaves it to the audio alone.
    std::FILE* report = command.boost.output == kStandardStreamName ? stderr : stdout;
    try {
        std::fputs(ReportText(command.report, RunBoost(command.boost, progress)).c_str(), report);
    } catch (const std::exception& e) {
        // A reader of JSON Lines learns of the failure in the same stream.
        if (command.report == Report::Json)
            std::fputs(JsonFailure(command.boost.input, command.boost.output, e.what()).c_str(), report);
        throw;
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunTool("tarn", [&] {
        const Command command = ParseCommandLine(args);
        int status = kExitSuccess;
        switch (command.kind) {
        case CommandKind::Help:
            std::fputs(HelpText().c_str(), stdout);
            break;
        case CommandKind::Version:
            std::fputs(VersionText().c_str(), stdout);
            break;
        case CommandKind::Boost:
            status = command.outputDir ? RunBatch(command, stdout) : RunOneFile(command);
            break;
        }
        return std::fflush(stdout) == 0 ? status : kExitFailure;
    });
}
