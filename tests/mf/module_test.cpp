// TarnMF.dll as a COM server loaded the way COM loads it: the class it serves
// and the ones it does not, the factory's rules, interfaces sharing one
// count, aggregation, and when the module may be unloaded.

#include <gtest/gtest.h>

#include "ref_count.h"
#include "tarn_transform_module.h"

namespace {

// An outer object that holds the transform aggregated and counts the
// references its inner interfaces hand to it.
class Outer : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // IUnknown is answered here and never passed on, because COM tells objects apart by that
        // pointer and the aggregate must show only one.
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // The counts only record; reaching zero deletes nothing, since the object lives on the test's
    // stack.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }

    // Starts at 1 for the test's own reference, so anything above that comes from the aggregated
    // object.
    LONG refs = 1;
    // Not counted: the test's ComPtr owns the inner object.
    IUnknown* inner = nullptr;
};

TEST(TransformModuleTest, ServesTheTransformAndNoOtherClass)
{
    const TarnTransformModule& module = TarnTransformModule::Get();
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(module.GetClassObject(CLSID_Ctarn, IID_PPV_ARGS(&factory)), CLASS_E_CLASSNOTAVAILABLE)
        << "the filter lives in Tarn.ax";
    EXPECT_EQ(module.GetClassObject(CLSID_CtarnProperties, IID_PPV_ARGS(&factory)), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(module.GetClassObject(CLSID_CtarnTransform, IID_PPV_ARGS(&factory)), S_OK);

    ComPtr<IMFTransform> transform;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&transform)), S_OK);
    ComPtr<IVolumeBoost> boost;
    ComPtr<IVolumeBoost> boost2;
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(transform.As(&boost), S_OK);
    // The identifier is spelled out because IID_PPV_ARGS would take it from the pointer's type and
    // ask for IVolumeBoost again.
    ASSERT_EQ(transform->QueryInterface(IID_IVolumeBoost2, reinterpret_cast<void**>(boost2.GetAddressOf())), S_OK);
    EXPECT_EQ(boost.Get(), boost2.Get()) << "both identifiers give one pointer";
    ASSERT_EQ(transform.As(&pages), S_OK);
    // The four are transform, boost, boost2 and pages.
    EXPECT_EQ(RefCount(transform.Get()), 4u) << "one count for every interface";
    CAUUID ids{};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    ASSERT_EQ(ids.cElems, 1u);
    EXPECT_EQ(ids.pElems[0], CLSID_CtarnProperties) << "the filter's page, in Tarn.ax";
    // The array was allocated by GetPages and belongs to the caller.
    CoTaskMemFree(ids.pElems);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    ComPtr<IBaseFilter> notAFilter;
    EXPECT_EQ(transform.As(&notAFilter), E_NOINTERFACE);
}

TEST(TransformModuleTest, AnAggregatedTransformAnswersForItsOuterObject)
{
    // Declared before `inner`, so it is destroyed after it and is still there for any call the
    // inner object makes while going away.
    Outer outer;
    ComPtr<IUnknown> inner;
    EXPECT_EQ(TarnTransformModule::Get().CreateTransform(&outer, IID_PPV_ARGS(&inner)), S_OK);
    ComPtr<IMFTransform> refused;
    // With an outer object, the first interface asked for has to be IUnknown: it is the only one
    // that reaches the inner object without going through the outer.
    EXPECT_EQ(TarnTransformModule::Get().CreateTransform(&outer, IID_PPV_ARGS(&refused)), CLASS_E_NOAGGREGATION);
    ASSERT_NE(inner, nullptr);
    outer.inner = inner.Get();

    IMFTransform* transform = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_PPV_ARGS(&transform)), S_OK);
    EXPECT_EQ(outer.refs, 2) << "the interface's reference is the outer object's";
    IUnknown* identity = nullptr;
    // This goes to the outer object, which counts itself: refs runs 1, 2, 3 here and returns to 1
    // with the two releases.
    ASSERT_EQ(transform->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    transform->Release();
    EXPECT_EQ(outer.refs, 1);
}

TEST(TransformModuleTest, TheModuleUnloadsOnlyWhenNoObjectOrLockHoldsIt)
{
    const TarnTransformModule& module = TarnTransformModule::Get();
    // Needs every object made by earlier tests in this process to be gone already.
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
    {
        ComPtr<IMFTransform> transform = NewTarnTransform();
        ASSERT_NE(transform, nullptr);
        EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "a transform is alive";
    }
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.GetClassObject(CLSID_CtarnTransform, IID_PPV_ARGS(&factory)), S_OK);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "a factory is alive";
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    // The factory goes while its lock stays, so the next check sees the lock alone.
    IClassFactory* raw = factory.Detach();
    raw->Release();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "the server is locked";
    ASSERT_EQ(module.GetClassObject(CLSID_CtarnTransform, IID_PPV_ARGS(&factory)), S_OK);
    // A different factory takes the lock back, so the lock count has to belong to the module and
    // not to the factory that was asked.
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

}  // namespace
