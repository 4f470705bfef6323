// The page window host's main: crash guard, a deadline after which the host
// ends itself, the frame's apartment (single-threaded, as for any window),
// then every test; last, the driver is told that nothing more comes.
#include <gtest/gtest.h>

#include "platform.h"

#include <cstdio>

#include "crash_guard.h"
#include "screen_driver.h"

bool g_hostHadCommonControls = false;

namespace {

constexpr DWORD kHostDeadlineMs = 50000;
constexpr int kDeadlineExitCode = 4;

DWORD WINAPI EndAtDeadline(void*) {
    Sleep(kHostDeadlineMs);
    std::printf("\npage window host: still running after %lu ms, ending here\n",
                static_cast<unsigned long>(kHostDeadlineMs));
    tarn::test::EndRequests();
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kDeadlineExitCode);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tarn::test::InstallCrashGuard();
    // Asking for the trackbar class itself would load the library.
    g_hostHadCommonControls = GetModuleHandleW(L"comctl32.dll") != nullptr;
    CloseHandle(CreateThread(nullptr, 0, EndAtDeadline, nullptr, 0, nullptr));

    testing::InitGoogleTest(&argc, argv);
    const HRESULT hr = OleInitialize(nullptr);
    int result = 1;
    if (SUCCEEDED(hr)) {
        result = RUN_ALL_TESTS();
        OleUninitialize();
    } else {
        std::printf("OleInitialize failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    }
    tarn::test::EndRequests();
    return result;
}
