// A COM in-process server loaded the way COM and regsvr32 load one:
// LoadLibrary by file name (found beside the test program first) or by path,
// then reached through its exported entry points.
//
//   LoadedServer server(L"Tarn.ax");
//   ASSERT_TRUE(server.Loaded());
//   EXPECT_EQ(server.RegisterServer(), S_OK);
#pragma once

#include <string>

#include "platform.h"

namespace tarn::test {

class LoadedServer {
public:
    explicit LoadedServer(const std::wstring& file);
    // Frees the module: nothing made by it may be alive any more.
    ~LoadedServer();
    LoadedServer(const LoadedServer&) = delete;
    LoadedServer& operator=(const LoadedServer&) = delete;

    bool Loaded() const { return m_module != nullptr; }
    // Whether it exports both entry points COM calls: DllGetClassObject and DllCanUnloadNow.
    bool HasComEntries() const;
    HMODULE Handle() const { return m_module; }

    // E_UNEXPECTED when the module is not loaded or lacks the export.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const;
    HRESULT CanUnloadNow() const;
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;

    // A new object of the class through the module's class factory.
    HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) const;

private:
    FARPROC Entry(const char* name) const;
    HRESULT CallNoArguments(const char* name) const;

    HMODULE m_module;
};

}  // namespace tarn::test
