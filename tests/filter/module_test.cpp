// Tarn.ax as a COM in-process server: its class factory and when it may be
// unloaded.

#include <gtest/gtest.h>

#include "tarn_module.h"

namespace {

// {B0E7D5C2-2F0C-4E51-9B8C-6A0D3E4F5A61}: a class no module of ours serves.
constexpr CLSID kUnknownClass = {0xb0e7d5c2, 0x2f0c, 0x4e51, {0x9b, 0x8c, 0x6a, 0x0d, 0x3e, 0x4f, 0x5a, 0x61}};

// An outer object that only has to exist: aggregation is refused before it is used.
struct IdleOuter : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST(TarnModuleTest, ServesTheFilterClassOnly)
{
    const TarnModule& module = TarnModule::Get();
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(module.GetClassObject(kUnknownClass, IID_PPV_ARGS(&factory)), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);

    ASSERT_EQ(module.GetClassObject(CLSID_Ctarn, IID_PPV_ARGS(&factory)), S_OK);
    ComPtr<IUnknown> asUnknown;
    EXPECT_EQ(factory.As(&asUnknown), S_OK);

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Ctarn));
    EXPECT_EQ(RefCount(filter.Get()), 1u);

    // Aggregation is only possible through the outer object's IUnknown.
    IdleOuter outer;
    ComPtr<IBaseFilter> aggregated;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_PPV_ARGS(&aggregated)), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
}

TEST(TarnModuleTest, CanUnloadOnlyWithNoObjectAndNoLock)
{
    const TarnModule& module = TarnModule::Get();
    ASSERT_EQ(module.CanUnloadNow(), S_OK) << "an object of an earlier test is still alive";

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.GetClassObject(CLSID_Ctarn, IID_PPV_ARGS(&factory)), S_OK);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "class factory alive";

    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "server locked";
    ASSERT_EQ(module.GetClassObject(CLSID_Ctarn, IID_PPV_ARGS(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "filter alive";

    // Pins share the filter's life: holding one keeps the filter.
    ComPtr<IPin> input;
    ASSERT_EQ(filter->FindPin(L"Input", &input), S_OK);
    filter.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "pin of the filter alive";
    input.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

}  // namespace
