// GoogleTest main for Windows test hosts: crash guard first, COM for the
// main thread, then every test.
#include <gtest/gtest.h>

#include "com_init.h"
#include "crash_guard.h"

int main(int argc, char** argv)
{
    tarn::test::InstallCrashGuard();
    testing::InitGoogleTest(&argc, argv);
    tarn::test::ComInit com;
    if (!com.Ok()) {
        std::fprintf(stderr, "CoInitializeEx failed: 0x%08lX\n", static_cast<unsigned long>(com.Result()));
        return 1;
    }
    return RUN_ALL_TESTS();
}
