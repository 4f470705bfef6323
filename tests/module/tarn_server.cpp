/*
 * Builds the modules' paths from the test program's directory, and runs regsvr32 through
 * RunProcess, folding a failed start or a timeout into the returned exit code.
 */
#include "tarn_server.h"

#include <cstdio>

#include "process_helpers.h"

namespace tarn::test {
namespace {

constexpr wchar_t MODULE_FILE_NAME[] = L"Tarn.ax";
constexpr wchar_t TRANSFORM_MODULE_FILE_NAME[] = L"TarnMF.dll";
constexpr wchar_t REGSVR32_COMMAND[] = L"regsvr32.exe";

}  // namespace

std::wstring ModulePathBeside(const wchar_t* fileName) { return ProgramDirectory() + L"\\" + fileName; }

std::wstring TarnModulePath() { return ModulePathBeside(MODULE_FILE_NAME); }

std::wstring TarnTransformModulePath() { return ModulePathBeside(TRANSFORM_MODULE_FILE_NAME); }

DWORD RunRegsvr32(const std::vector<std::wstring>& arguments)
{
    const ProcessRun run = RunProcess(REGSVR32_COMMAND, arguments, REGSVR32_TIMEOUT_MS);
    if (!run.started) {
        std::fprintf(stderr, "cannot start regsvr32 (error %lu)\n", static_cast<unsigned long>(run.startError));
        return REGSVR32_NOT_STARTED;
    }
    // The timeout is looked at first, so the exit code of a run that was cut short is not used.
    return run.timedOut ? REGSVR32_TIMED_OUT : run.exitCode;
}

}  // namespace tarn::test
