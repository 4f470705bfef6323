/*
 * Turns an unhandled exception into a line on stderr and an exit with CRASH_EXIT_CODE.
 */
#include "crash_guard.h"

#include <windows.h>

#include <cstdio>

namespace tarn::test {
namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    std::fprintf(stderr, "\nCRASH: unhandled exception 0x%08lX at %p; the test host ends here.\n",
                 record ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
                 record ? record->ExceptionAddress : nullptr);
    // TerminateProcess runs no exit handlers and flushes no streams, so buffered test output would
    // be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), CRASH_EXIT_CODE);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallCrashGuard()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
}

}  // namespace tarn::test
