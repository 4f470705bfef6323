// Test hosts: a crash in code under test is reported as a failure and ends
// the process with CRASH_EXIT_CODE, instead of starting Wine's debugger.
//
// Call tarn::test::InstallCrashGuard() first thing in main, or link the
// library `test_main` (a GoogleTest main that does it, then runs every test
// with COM initialised for the main thread, multithreaded).
#pragma once

namespace tarn::test {

constexpr int CRASH_EXIT_CODE = 3;

void InstallCrashGuard();

}  // namespace tarn::test
