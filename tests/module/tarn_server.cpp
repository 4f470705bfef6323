/*
 * Builds the module's path from the test program's directory and reduces a regsvr32 run to one
 * number: its exit code or a reserved answer.
 */
#include "tarn_server.h"

#include "process_helpers.h"

namespace tarn::test {
namespace {

constexpr wchar_t MODULE_FILE_NAME[] = L"Tarn.ax";
constexpr wchar_t REGSVR32_COMMAND[] = L"regsvr32.exe";

}  // namespace

std::wstring TarnModulePath() { return ProgramDirectory() + L"\\" + MODULE_FILE_NAME; }

DWORD RunRegsvr32(const std::vector<std::wstring>& arguments)
{
    const ProcessRun run = RunProcess(REGSVR32_COMMAND, arguments, REGSVR32_TIMEOUT_MS);
    // Asked first, because a run that did not start has no exit code.
    if (!run.started) return REGSVR32_NOT_STARTED;
    return run.timedOut ? REGSVR32_TIMED_OUT : run.exitCode;
}

}  // namespace tarn::test
