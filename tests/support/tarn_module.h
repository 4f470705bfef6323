#pragma once

// Tarn.ax loaded the way COM loads an in-process server, once per test
// program: LoadLibrary, then its exported DllGetClassObject and
// DllCanUnloadNow. The module is copied next to the test program, so this
// is the freshly built one.

#include <wrl/client.h>

#include "ivolumeboost.h"
#include "platform.h"

using Microsoft::WRL::ComPtr;

class TarnModule {
public:
    // The loaded module; a test fails when it cannot be loaded.
    static const TarnModule& Get();

    HMODULE Handle() const { return m_module; }
    bool Loaded() const { return m_getClassObject != nullptr && m_canUnloadNow != nullptr; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const;
    HRESULT CanUnloadNow() const;

    // A new filter through the module's class factory.
    HRESULT CreateFilter(IUnknown* outer, REFIID riid, void** ppv) const;

private:
    TarnModule();

    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

    HMODULE m_module = nullptr;
    GetClassObjectFn m_getClassObject = nullptr;
    CanUnloadNowFn m_canUnloadNow = nullptr;
};

// A new, unaggregated filter's IBaseFilter or IVolumeBoost; null (and a test
// failure) if none.
ComPtr<IBaseFilter> NewTarnFilter();
ComPtr<IVolumeBoost> NewTarnControl();

// The object's reference count, read by adding and releasing one reference.
ULONG RefCount(IUnknown* object);
