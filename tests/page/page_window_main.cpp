// The page window host's main: crash guard, then whether the host itself
// had loaded the common controls, before anything loads the module; then
// every test under the screen driver.
#include "platform.h"

#include "crash_guard.h"
#include "screen_driver.h"

bool g_hostHadCommonControls = false;

namespace {

constexpr DWORD kHostDeadlineMs = 50000;

}  // namespace

int main(int argc, char** argv)
{
    tarn::test::InstallCrashGuard();
    // Asking for the trackbar class itself would load the library.
    g_hostHadCommonControls = GetModuleHandleW(L"comctl32.dll") != nullptr;
    return tarn::test::RunWindowHostTests(argc, argv, "page window host", kHostDeadlineMs);
}
