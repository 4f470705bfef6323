// Tarn.ax and TarnMF.dll as files that programs load and register: their
// paths beside the test program, and regsvr32 (loaded_server.h loads it as regsvr32 does).
//
//   ASSERT_EQ(RunRegsvr32({L"/s", TarnModulePath()}), REGSVR32_OK);
//   LoadedServer server(TarnModulePath());
//   EXPECT_EQ(server.RegisterServer(), S_OK);
#pragma once

#include <string>
#include <vector>

#include "loaded_server.h"
#include "platform.h"

namespace tarn::test {

constexpr DWORD REGSVR32_OK = 0;
// RunRegsvr32's answers when regsvr32 could not start, or did not finish
// in time (it is then ended).
constexpr DWORD REGSVR32_NOT_STARTED = 0xFFFFFFFE;
constexpr DWORD REGSVR32_TIMED_OUT = 0xFFFFFFFF;
constexpr DWORD REGSVR32_TIMEOUT_MS = 30000;

// The file of that name next to this test program.
std::wstring ModulePathBeside(const wchar_t* fileName);
// The copies of Tarn.ax and TarnMF.dll next to this test program.
std::wstring TarnModulePath();
std::wstring TarnTransformModulePath();

// Runs Wine's regsvr32 with the arguments and returns its exit code.
DWORD RunRegsvr32(const std::vector<std::wstring>& arguments);

}  // namespace tarn::test
