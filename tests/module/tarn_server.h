// Tarn.ax as a file that programs load and register: its path beside the
// test program, a loaded instance with its four entry points, and regsvr32.
//
//   ASSERT_EQ(RunRegsvr32({L"/s", TarnModulePath()}), REGSVR32_OK);
//   LoadedServer server(TarnModulePath());
//   EXPECT_EQ(server.RegisterServer(), S_OK);
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace tarn::test {

constexpr DWORD REGSVR32_OK = 0;
// RunRegsvr32's answers when regsvr32 could not start, or did not finish
// in time (it is then ended).
constexpr DWORD REGSVR32_NOT_STARTED = 0xFFFFFFFE;
constexpr DWORD REGSVR32_TIMED_OUT = 0xFFFFFFFF;
constexpr DWORD REGSVR32_TIMEOUT_MS = 30000;

// The copy of Tarn.ax next to this test program.
std::wstring TarnModulePath();

// Runs Wine's regsvr32 with the arguments and returns its exit code.
DWORD RunRegsvr32(const std::vector<std::wstring>& arguments);

// The module loaded from a path for one scope, as regsvr32 loads it.
class LoadedServer {
public:
    explicit LoadedServer(const std::wstring& path);
    ~LoadedServer();
    LoadedServer(const LoadedServer&) = delete;
    LoadedServer& operator=(const LoadedServer&) = delete;

    bool Loaded() const { return m_module != nullptr; }
    HMODULE Handle() const { return m_module; }

    // E_UNEXPECTED when the module is not loaded or lacks the export.
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;
    HRESULT CanUnloadNow() const;
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const;

private:
    HRESULT CallNoArguments(const char* exportName) const;

    HMODULE m_module = nullptr;
};

}  // namespace tarn::test
