#include "probe_module.h"

namespace probe {
namespace {

constexpr wchar_t MODULE_FILE[] = L"probe_filter.ax";

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

template <class Fn>
Fn Export(const char* name) {
    HMODULE module = Module();
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

// The module stays loaded for the whole test run, as with a host that
// unloads only at exit.
HMODULE Module() {
    static HMODULE module = LoadLibraryW(MODULE_FILE);
    return module;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    auto fn = Export<GetClassObjectFn>("DllGetClassObject");
    return fn ? fn(clsid, iid, ppv) : HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
}

HRESULT CanUnloadNow() {
    auto fn = Export<CanUnloadNowFn>("DllCanUnloadNow");
    return fn ? fn() : HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
}

HRESULT Create(REFCLSID clsid, IBaseFilter** filter) {
    *filter = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    factory->Release();
    return hr;
}

IProbe* Probe(IBaseFilter* filter) {
    IProbe* p = nullptr;
    if (FAILED(filter->QueryInterface(IID_IProbe, reinterpret_cast<void**>(&p)))) return nullptr;
    p->Release();
    return p;
}

ProbeCounters Counters(IBaseFilter* filter) {
    ProbeCounters counters{};
    if (IProbe* p = Probe(filter)) p->GetCounters(&counters);
    return counters;
}

}  // namespace probe

ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}
