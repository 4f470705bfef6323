/*
 * Shares one loaded Tarn.ax throughout the test program and creates filters from it. Both New
 * functions use NewFilterAs, which asks the class factory directly for the wanted interface.
 */
#include "tarn_module.h"

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kModuleName[] = L"Tarn.ax";

template <class Interface>
ComPtr<Interface> NewFilterAs()
{
    ComPtr<Interface> filter;
    const HRESULT hr = TarnModule::Get().CreateFilter(nullptr, IID_PPV_ARGS(&filter));
    // EXPECT_EQ records a failure but lets the test go on, so callers can receive a null pointer.
    EXPECT_EQ(hr, S_OK) << "creating the filter";
    return filter;
}

}  // namespace

const TarnModule& TarnModule::Get()
{
    // Never freed: objects of the module may outlive any test, up to the exit.
    static const TarnModule* const module = new TarnModule;
    // Checked on every call, so each test that uses an unusable module reports it.
    EXPECT_TRUE(module->Loaded() && module->HasComEntries()) << "Tarn.ax did not load, or lacks its exports";
    return *module;
}

TarnModule::TarnModule() : LoadedServer(kModuleName) {}

HRESULT TarnModule::CreateFilter(IUnknown* outer, REFIID riid, void** ppv) const
{
    return CreateInstance(CLSID_Ctarn, outer, riid, ppv);
}

ComPtr<IBaseFilter> NewTarnFilter() { return NewFilterAs<IBaseFilter>(); }

ComPtr<IVolumeBoost> NewTarnControl() { return NewFilterAs<IVolumeBoost>(); }
