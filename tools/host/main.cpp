// tarn_host: a WAV file boosted by the registered Tarn.ax in a DirectShow
// graph.

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "factory.h"
#include "host_job.h"
#include "host_options.h"
#include "pending_output.h"
#include "tool_error.h"
#include "win_text.h"

// The framework's class table: the host's own source filter is no class it
// serves.
CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

constexpr int kExitCrash = 3;
constexpr int kExitStopHung = 4;

// A crash, in the module or here, ends the run with a message instead of a
// debugger.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info)
{
    // Without a record the message still goes out, with zero as the code and a null address.
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    std::fprintf(stderr, "tarn_host: crashed (exception 0x%08lX at %p)\n",
                 record ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
                 record ? record->ExceptionAddress : nullptr);
    // TerminateProcess skips the C runtime's clean-up, so the text is flushed by hand.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitCrash);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::vector<std::wstring> Arguments()
{
    int count = 0;
    // The wide command line keeps file names that the ANSI code page of a narrow argv could not
    // hold.
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    // Starts at 1 to leave out the program's name.
    for (int i = 1; words && i < count; ++i) args.emplace_back(words[i]);
    // The array and its strings are one block, so one LocalFree releases them; the words were
    // copied above.
    if (words) LocalFree(words);
    return args;
}

// Ties COM's initialisation to a scope. COM wants one CoUninitialize for each successful
// CoInitializeEx, S_FALSE included, and none after a failure, which is what SUCCEEDED tests.
class ComScope {
public:
    ComScope() : m_status(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_status)) CoUninitialize();
    }
    // A copy would uninitialise a second time for one initialisation.
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    HRESULT Status() const { return m_status; }

private:
    HRESULT m_status;
};

}  // namespace

int main()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
    EndRunOnConsoleBreak("tarn_host");
    // Lines end in "\n" alone, as the native tool's do.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return RunTool("tarn_host", [] {
        const HostCommand command = ParseHostCommandLine(Arguments());
        if (command.kind == HostCommandKind::Help) {
            std::fputs(HostHelpText().c_str(), stdout);
            return kExitSuccess;
        }
        if (command.kind == HostCommandKind::Version) {
            std::fputs(HostVersionText().c_str(), stdout);
            return kExitSuccess;
        }
        const ComScope com;
        if (FAILED(com.Status())) throw ToolError("cannot initialise COM: " + StatusMessage(com.Status()));
        const HostRunEnd end = RunHostBoost(command.options, stdout);
        const bool flushed = std::fflush(stdout) == 0;
        if (end == HostRunEnd::StopHung) {
            std::fprintf(stderr,
                         "tarn_host: the output is complete, but the graph did not stop within %lu s after the end "
                         "of the stream; ending without waiting for it\n",
                         kHostStopLimitMs / 1000);
            std::fflush(stderr);
            // A thread is still inside the graph: leave without waiting for it.
            TerminateProcess(GetCurrentProcess(), kExitStopHung);
        }
        return flushed ? kExitSuccess : kExitFailure;
    });
}
