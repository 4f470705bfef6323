#pragma once

// Output written safely: into a temporary file beside the target, created
// exclusively, and moved over the target only once complete and flushed. A
// run that fails, or is ended from the console, removes its temporary, so the
// target is either the old file, untouched, or the whole new one.
//
// Ended from the console (Ctrl-C, Ctrl-Break, the console closed, logoff or
// shutdown), the process removes every temporary, says so in one line on
// standard error and ends with kExitInterrupted, wherever its threads are: in
// a graph, waiting on one, or writing. An output already moved in place stays.

#include <windows.h>

#include <cstddef>
#include <string>

// The status of a run ended from the console: what a shell reports for a
// program ended by SIGINT, as it does for the native tool.
inline constexpr int kExitInterrupted = 130;

// Installs the console handler that ends the process as above; `program`
// starts its line. Call it first thing: a break before it ends the process
// with the system's default status.
void EndRunOnConsoleBreak(const char* program);

class PendingOutput {
public:
    // `target` as a full path. Throws ToolError when the temporary cannot be
    // created.
    explicit PendingOutput(std::wstring target);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Throws ToolError.
    void Write(const void* bytes, std::size_t count);
    // Flushes, closes and moves the temporary over the target. Throws
    // ToolError; the temporary is then removed.
    void Commit();

private:
    void Discard();

    std::wstring m_target;
    std::wstring m_temporary;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    bool m_committed = false;
};

// The full path of a name, as the system resolves it against the current
// directory. Throws ToolError.
std::wstring FullPath(const std::wstring& path);

// Whether `path` names the file that `file` has open (the same volume and file
// index), under whatever name or link.
bool IsSameFile(HANDLE file, const std::wstring& path);

// Throws ToolError when `target` exists but is a directory, which an output
// must never replace.
void CheckReplaceable(const std::wstring& target);
