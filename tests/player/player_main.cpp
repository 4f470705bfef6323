// The player host's main: crash guard, then every test under the screen
// driver, with a deadline after which the host ends itself: nothing it waits
// for may hold up the test run.
#include "platform.h"

#include "crash_guard.h"
#include "screen_driver.h"

namespace {

constexpr DWORD kHostDeadlineMs = 90000;

}  // namespace

int main(int argc, char** argv)
{
    tarn::test::InstallCrashGuard();
    return tarn::test::RunWindowHostTests(argc, argv, "player host", kHostDeadlineMs);
}
