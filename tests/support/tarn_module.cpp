#include "tarn_module.h"

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kModuleName[] = L"Tarn.ax";

template <class Interface>
ComPtr<Interface> NewFilterAs()
{
    ComPtr<Interface> filter;
    const HRESULT hr = TarnModule::Get().CreateFilter(nullptr, IID_PPV_ARGS(&filter));
    EXPECT_EQ(hr, S_OK) << "creating the filter";
    return filter;
}

}  // namespace

const TarnModule& TarnModule::Get()
{
    static const TarnModule module;
    EXPECT_TRUE(module.Loaded()) << "Tarn.ax did not load, or lacks its exports";
    return module;
}

TarnModule::TarnModule() : m_module(LoadLibraryW(kModuleName))
{
    if (m_module == nullptr) return;
    m_getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "DllGetClassObject")));
    m_canUnloadNow =
        reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(m_module, "DllCanUnloadNow")));
}

HRESULT TarnModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const
{
    return m_getClassObject != nullptr ? m_getClassObject(clsid, riid, ppv) : E_UNEXPECTED;
}

HRESULT TarnModule::CanUnloadNow() const { return m_canUnloadNow != nullptr ? m_canUnloadNow() : E_UNEXPECTED; }

HRESULT TarnModule::CreateFilter(IUnknown* outer, REFIID riid, void** ppv) const
{
    ComPtr<IClassFactory> factory;
    const HRESULT hr = GetClassObject(CLSID_Ctarn, IID_PPV_ARGS(&factory));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, riid, ppv);
}

ComPtr<IBaseFilter> NewTarnFilter() { return NewFilterAs<IBaseFilter>(); }

ComPtr<IVolumeBoost> NewTarnControl() { return NewFilterAs<IVolumeBoost>(); }

ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}
