// What a test program needs of its own process and of the programs it starts:
// the folder it runs from, fresh temporary names, and a child process run
// with a time limit.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace tarn::test {

// The folder of this test program, without a trailing backslash.
std::wstring ProgramDirectory();

// A fresh path in the temporary folder, unique per call and process:
// tarn_<stem>_<process id>_<count><extension>.
std::wstring TempPath(const wchar_t* stem, const wchar_t* extension = L"");

// One argument as the C runtime splits a command line: quoted, with the
// backslashes before a quote doubled.
std::wstring QuoteArgument(const std::wstring& argument);
// The program and its arguments, each quoted.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

struct ProcessRun {
    bool started = false;
    // GetLastError of the last failed start.
    DWORD startError = ERROR_SUCCESS;
    // It ran longer than allowed and was ended.
    bool timedOut = false;
    DWORD exitCode = 0;
};

constexpr UINT TIMED_OUT_EXIT_CODE = 1;

// Runs `program` (a path, or a name the system looks for) with `arguments`
// and waits for it at most `timeoutMs`; then it is ended with
// TIMED_OUT_EXIT_CODE. Given inheritable handles, the child writes its
// standard output and error there; otherwise it inherits no handle.
ProcessRun RunProcess(const std::wstring& program, const std::vector<std::wstring>& arguments, DWORD timeoutMs,
                      HANDLE output = nullptr, HANDLE errors = nullptr);

}  // namespace tarn::test
