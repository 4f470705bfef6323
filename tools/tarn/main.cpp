// tarn: the gain engine of the Tarn.ax filter over audio files.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch_job.h"
#include "boost_job.h"
#include "json_summary.h"
#include "options.h"
#include "report_stream.h"
#include "tool_error.h"

namespace {

int RunOneFile(const Command& command)
{
    const ProgressTarget progress{command.report == Report::Quiet ? -1 : STDERR_FILENO};
    // Audio on standard output leaves it to the audio alone.
    std::FILE* report = command.boost.output == kStandardStreamName ? stderr : stdout;
    RunSummary summary;
    try {
        summary = RunBoost(command.boost, progress);
    } catch (const std::exception& e) {
        // A reader of JSON Lines learns of the failure in the same stream.
        if (command.report == Report::Json)
            std::fputs(JsonFailure(command.boost.input, command.boost.output, e.what()).c_str(), report);
        throw;
    }
    try {
        WriteReport(report, ReportText(command.report, summary));
    } catch (const ToolError& e) {
        // The output is whole and in place: only its report is lost.
        const std::string written = command.boost.output == kStandardStreamName
                                        ? "the audio was written"
                                        : Quoted(command.boost.output) + " is written";
        throw ToolError(std::string(e.what()) + "; " + written + ", but its summary is lost");
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A reader that goes away (the audio's, or the summary's: `| head`) is a
    // write error that ends the run with a message and with every temporary
    // removed, not a signal that kills it mid-write.
    signal(SIGPIPE, SIG_IGN);
    return RunTool("tarn", [&] {
        const Command command = ParseCommandLine(args);
        int status = kExitSuccess;
        switch (command.kind) {
        case CommandKind::Help:
            WriteReport(stdout, HelpText());
            break;
        case CommandKind::Version:
            WriteReport(stdout, VersionText());
            break;
        case CommandKind::Boost:
            status = command.outputDir ? RunBatch(command, stdout) : RunOneFile(command);
            break;
        }
        return status;
    });
}
