/*
 * Names the program's folder and temporary paths, and runs a child process to its end. RunProcess
 * quotes through CommandLine and QuoteArgument, tries the start several times, then waits, and
 * does not return while a child it started is still running.
 */
#include "process_helpers.h"

namespace tarn::test {
namespace {

// Long enough for any path a test program under Wine can have.
constexpr DWORD PROGRAM_PATH_CAPACITY = 32768;

// Wine's process creation fails now and then when the machine is loaded
// (seen in full test runs, never alone); a few tries a moment apart ride it
// out.
constexpr int CREATE_PROCESS_TRIES = 5;
// Five tries have four pauses between them, so a start that keeps failing takes about 800 ms or
// more.
constexpr DWORD CREATE_PROCESS_RETRY_MS = 200;

}  // namespace

std::wstring ProgramDirectory()
{
    std::wstring path(PROGRAM_PATH_CAPACITY, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), PROGRAM_PATH_CAPACITY);
    path.resize(length);
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring TempPath(const wchar_t* stem, const wchar_t* extension)
{
    static LONG counter = 0;
    wchar_t dir[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, dir);
    std::wstring path = (n > 0 && n <= MAX_PATH) ? std::wstring(dir) : std::wstring(L".\\");
    path += L"tarn_";
    path += stem;
    // The count is interlocked, so threads that call at once still get different names.
    path += L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(InterlockedIncrement(&counter));
    return path + extension;
}

std::wstring QuoteArgument(const std::wstring& argument)
{
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes act as escapes only before a quote: one backslash and a quote become three
        // and a quote, while a backslash before a letter stays single.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so a trailing backslash is doubled to keep it from escaping that
    // quote.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    std::wstring commandLine = QuoteArgument(program);
    for (const std::wstring& argument : arguments) commandLine += L" " + QuoteArgument(argument);
    return commandLine;
}

ProcessRun RunProcess(const std::wstring& program, const std::vector<std::wstring>& arguments, DWORD timeoutMs,
                      HANDLE output, HANDLE errors)
{
    std::wstring commandLine = CommandLine(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    const bool redirected = output != nullptr || errors != nullptr;
    if (redirected) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = errors;
    }
    PROCESS_INFORMATION process{};
    ProcessRun run;
    for (int tries = 1; !run.started; ++tries) {
        // CreateProcessW may write to the command line, hence the string's own buffer; with no
        // application name it takes the program from the first quoted part.
        run.started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, redirected, 0, nullptr, nullptr,
                                     &startup, &process);
        if (run.started) break;
        run.startError = GetLastError();
        if (tries == CREATE_PROCESS_TRIES) return run;
        Sleep(CREATE_PROCESS_RETRY_MS);
    }
    if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        run.timedOut = true;
        TerminateProcess(process.hProcess, TIMED_OUT_EXIT_CODE);
        // TerminateProcess can return before the process is gone; this wait makes the exit code
        // final rather than STILL_ACTIVE.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

}  // namespace tarn::test
