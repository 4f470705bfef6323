// The module as a COM server: class objects, the class factory, aggregation
// and the unload test, through the probe module's exports.
#include <gtest/gtest.h>

#include "probe_module.h"

namespace {

// {00000000-1111-2222-3333-444455556666}: a class no module serves.
constexpr CLSID CLSID_Unknown = {0x00000000, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

IClassFactory* Factory(REFCLSID clsid)
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(probe::Module().GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
}

// An outer object that counts the calls its inner object forwards to it.
class Outer : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        ++queries;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // The aggregate's other interfaces are the inner object's.
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    IUnknown* inner = nullptr;  // the inner object's non-delegating IUnknown
    ULONG refs = 1;
    int queries = 0;
};

TEST(ClassObject, ServesTheTableClassesOnly)
{
    const CLSID* served[] = {&CLSID_ProbeFilter, &CLSID_ProbeInsister};
    for (const CLSID* clsid : served) {
        for (REFIID iid : {IID_IClassFactory, IID_IUnknown}) {
            IUnknown* object = nullptr;
            ASSERT_EQ(probe::Module().GetClassObject(*clsid, iid, reinterpret_cast<void**>(&object)), S_OK);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(probe::Module().CanUnloadNow(), S_FALSE);
            EXPECT_EQ(object->Release(), 0u);
        }
    }
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(probe::Module().GetClassObject(CLSID_Unknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(probe::Module().GetClassObject(CLSID_ProbeFilter, IID_IBaseFilter, &object), E_NOINTERFACE);
    EXPECT_EQ(probe::Module().GetClassObject(CLSID_ProbeFilter, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_OK);
}

TEST(ClassFactory, CreatesObjectsAndRefusesAggregationForOtherInterfaces)
{
    IClassFactory* factory = Factory(CLSID_ProbeFilter);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(RefCount(factory), 1u);

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(RefCount(filter), 1u);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ProbeFilter);

    Outer refused;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&refused, IID_IBaseFilter, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(refused.refs, 1u);
    EXPECT_EQ(refused.queries, 0);

    // An interface the object does not have: no object is left behind.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr), E_POINTER);

    EXPECT_EQ(filter->Release(), 0u);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_OK);
}

TEST(DllCanUnloadNow, FollowsObjectsAndServerLocks)
{
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_OK);
    IClassFactory* factory = Factory(CLSID_ProbeInsister);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_FALSE);  // the factory is an object of the module

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_FALSE);  // two locks

    factory = Factory(CLSID_ProbeInsister);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_FALSE);  // the filter lives

    // Its pins and enumerators live with it.
    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    EXPECT_EQ(filter->Release(), 1u);
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_FALSE);
    EXPECT_EQ(pins->Release(), 0u);
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_OK);

    // An unbalanced unlock does not wrap the count.
    factory = Factory(CLSID_ProbeInsister);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_OK);
}

TEST(ModuleEntry, RecordsTheInstanceAndRunsTheInitRoutinesOnLoad)
{
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(probe::Create(CLSID_ProbeFilter, &filter), S_OK);
    HINSTANCE instance = nullptr;
    LONG loadInits = 0;
    ASSERT_EQ(probe::Probe(filter)->GetModuleState(&instance, &loadInits), S_OK);
    EXPECT_EQ(instance, probe::Module().Handle());
    EXPECT_EQ(loadInits, 1);
    EXPECT_EQ(filter->Release(), 0u);
}

TEST(Aggregation, InterfacesForwardToTheOuterUnknown)
{
    IClassFactory* factory = Factory(CLSID_ProbeFilter);
    ASSERT_NE(factory, nullptr);
    Outer outer;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    factory->Release();
    ASSERT_NE(outer.inner, nullptr);
    EXPECT_EQ(outer.refs, 1u);  // the inner holds no reference on its outer

    // The non-delegating unknown answers the inner's interfaces itself...
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(outer.queries, 0);
    // ...but the reference it hands out counts on the outer object.
    EXPECT_EQ(outer.refs, 2u);

    // Every interface of the inner delegates IUnknown to the outer.
    IUnknown* identity = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.queries, 1);
    EXPECT_EQ(outer.refs, 3u);
    identity->Release();

    filter->AddRef();
    EXPECT_EQ(outer.refs, 3u);
    filter->Release();
    EXPECT_EQ(outer.refs, 2u);

    IPersist* persist = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(outer.queries, 2);
    EXPECT_EQ(outer.refs, 3u);
    persist->Release();

    // The pins count on the filter, so on the outer object too.
    IPin* pin = nullptr;
    ASSERT_EQ(filter->FindPin(L"Input", &pin), S_OK);
    EXPECT_EQ(outer.refs, 3u);
    pin->Release();
    EXPECT_EQ(outer.refs, 2u);

    // IID_IUnknown from the non-delegating unknown: itself, not the outer.
    IUnknown* own = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&own)), S_OK);
    EXPECT_EQ(own, outer.inner);
    EXPECT_NE(own, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(own->Release(), 1u);  // its own count: the outer's one reference

    filter->Release();
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_FALSE);
    EXPECT_EQ(outer.inner->Release(), 0u);  // the outer lets its inner go
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_OK);
}

}  // namespace
