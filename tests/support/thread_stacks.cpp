/*
 * Collects the debugger's output in a temporary file, then reads it back and copies to `out` the
 * sections headed with this process's id. The file passes from one program to the other, so it is
 * closed here before it is read. It is deleted on both ways out once it exists.
 */
#include "thread_stacks.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform.h"
#include "process_helpers.h"

namespace tarn::test {
namespace {

constexpr DWORD DEBUGGER_LIMIT_MS = 120000;
// winedbg heads each thread's stack with this line.
constexpr const char* THREAD_HEADING = "Backtracing for thread ";

HANDLE WritableFile(const std::wstring& path)
{
    // A child process can write through this handle only if it is inheritable, hence the TRUE.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

void PrintThreadStacks(std::FILE* out)
{
    const std::wstring path = TempPath(L"stacks", L".txt");
    const HANDLE file = WritableFile(path);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(out, "(no thread stacks: cannot create a file for them)\n");
        return;
    }
    const ProcessRun debugger = RunProcess(L"winedbg", {L"--command", L"bt all"}, DEBUGGER_LIMIT_MS, file, file);
    CloseHandle(file);
    if (!debugger.started) {
        std::fprintf(out, "(no thread stacks: winedbg did not start)\n");
        DeleteFileW(path.c_str());
        return;
    }
    char ours[32];
    // The closing space ends the id, so that 0120 does not match a heading for 01204.
    std::snprintf(ours, sizeof ours, "in process %04lx ", static_cast<unsigned long>(GetCurrentProcessId()));
    std::ifstream stacks(std::filesystem::path(path), std::ios::binary);
    std::string line;
    bool inOurs = false;
    int threads = 0;
    while (std::getline(stacks, line)) {
        if (line.rfind(THREAD_HEADING, 0) == 0) {
            // A heading decides for all the lines below it, up to the next heading.
            inOurs = line.find(ours) != std::string::npos;
            threads += inOurs ? 1 : 0;
        }
        if (inOurs) std::fprintf(out, "%s\n", line.c_str());
    }
    std::fprintf(out, "(%d threads of process %04lx)\n", threads, static_cast<unsigned long>(GetCurrentProcessId()));
    std::fflush(out);
    stacks.close();
    DeleteFileW(path.c_str());
}

}  // namespace tarn::test
