/*
 * Loads a module and calls its exports by name. Entry looks the name up afresh on every call and
 * gives null both when the load failed and when the export is absent, so the callers need a single
 * null test. CreateInstance goes through GetClassObject to reach the class factory.
 */
#include "loaded_server.h"

namespace tarn::test {
namespace {

using NoArgumentEntry = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectEntry = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

}  // namespace

LoadedServer::LoadedServer(const std::wstring& file) : m_module(LoadLibraryW(file.c_str())) {}

LoadedServer::~LoadedServer()
{
    if (m_module) FreeLibrary(m_module);
}

FARPROC LoadedServer::Entry(const char* name) const { return m_module ? GetProcAddress(m_module, name) : nullptr; }

bool LoadedServer::HasComEntries() const
{
    return Entry("DllGetClassObject") != nullptr && Entry("DllCanUnloadNow") != nullptr;
}

HRESULT LoadedServer::CallNoArguments(const char* name) const
{
    // The step through void* avoids the compiler's warning about casting between unlike function
    // pointer types.
    const auto entry = reinterpret_cast<NoArgumentEntry>(reinterpret_cast<void*>(Entry(name)));
    return entry ? entry() : E_UNEXPECTED;
}

HRESULT LoadedServer::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const
{
    const auto entry = reinterpret_cast<GetClassObjectEntry>(reinterpret_cast<void*>(Entry("DllGetClassObject")));
    return entry ? entry(clsid, riid, ppv) : E_UNEXPECTED;
}

HRESULT LoadedServer::CanUnloadNow() const { return CallNoArguments("DllCanUnloadNow"); }
HRESULT LoadedServer::RegisterServer() const { return CallNoArguments("DllRegisterServer"); }
HRESULT LoadedServer::UnregisterServer() const { return CallNoArguments("DllUnregisterServer"); }

HRESULT LoadedServer::CreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) const
{
    IClassFactory* factory = nullptr;
    HRESULT hr = GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // Without a factory, ppv is left as the caller had it.
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    // Released whether or not the object was made, so a failed CreateInstance leaks no factory.
    factory->Release();
    return hr;
}

}  // namespace tarn::test
