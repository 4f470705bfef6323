// The filter as a COM object: the interfaces it answers, one shared reference
// count, aggregation, its pins and its property page.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tarn_module.h"

namespace {

struct InterfaceCase {
    const char* name;
    const IID* iid;
    bool answered;
};

// The last four must be refused. Pins, for example, are objects of their own, reached through
// EnumPins or FindPin and not by querying the filter.
const InterfaceCase kInterfaces[] = {
    {"IUnknown", &IID_IUnknown, true},
    {"IBaseFilter", &IID_IBaseFilter, true},
    {"IMediaFilter", &IID_IMediaFilter, true},
    {"IPersist", &IID_IPersist, true},
    {"IAMovieSetup", &IID_IAMovieSetup, true},
    {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages, true},
    {"IVolumeBoost", &IID_IVolumeBoost, true},
    {"IVolumeBoost2", &IID_IVolumeBoost2, true},
    {"IMediaSeeking", &IID_IMediaSeeking, false},
    {"IPin", &IID_IPin, false},
    {"IPersistStream", &IID_IPersistStream, false},
    {"IClassFactory", &IID_IClassFactory, false},
};

ComPtr<IUnknown> Identity(IUnknown* object)
{
    // COM requires every interface of an object to give the same pointer when asked for IUnknown,
    // so these pointers can be compared to tell whether two interfaces belong to one object.
    ComPtr<IUnknown> identity;
    EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    return identity;
}

TEST(TarnObjectTest, AnswersItsInterfacesOnOneReferenceCount)
{
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ASSERT_NE(filter, nullptr);
    const ComPtr<IUnknown> identity = Identity(filter.Get());
    // Taken while identity already holds a reference, which is why the checks below compare with
    // this figure and not with 1.
    const ULONG base = RefCount(filter.Get());

    for (const InterfaceCase& c : kInterfaces) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null value so that the null expected after a refusal must have been
        // written by the call.
        void* answer = reinterpret_cast<void*>(1);
        const HRESULT hr = filter->QueryInterface(*c.iid, &answer);
        if (!c.answered) {
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_EQ(answer, nullptr);
            EXPECT_EQ(RefCount(filter.Get()), base);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        // Valid for any interface in the table, since each COM interface begins with the methods
        // of IUnknown.
        auto* got = static_cast<IUnknown*>(answer);
        EXPECT_EQ(RefCount(filter.Get()), base + 1) << "one reference added to the shared count";
        EXPECT_EQ(Identity(got), identity);
        got->Release();
        EXPECT_EQ(RefCount(filter.Get()), base);
    }
    EXPECT_EQ(filter->QueryInterface(IID_IVolumeBoost, nullptr), E_POINTER);
}

TEST(TarnObjectTest, BothControlIdentifiersGiveOnePointer)
{
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ASSERT_NE(filter, nullptr);
    IVolumeBoost* first = nullptr;
    IVolumeBoost* second = nullptr;
    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IVolumeBoost, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IVolumeBoost2, reinterpret_cast<void**>(&second)), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
    EXPECT_EQ(first, second);
    // Two different pointers are needed for the counts below to show that the count belongs to the
    // object and not to one interface.
    EXPECT_NE(static_cast<void*>(first), static_cast<void*>(pages));

    // Releasing through either pointer releases the one count.
    EXPECT_EQ(RefCount(filter.Get()), 4u);
    second->Release();
    EXPECT_EQ(RefCount(filter.Get()), 3u);
    first->Release();
    pages->Release();
    EXPECT_EQ(RefCount(filter.Get()), 1u);

    // The interfaces reach each other.
    ComPtr<IVolumeBoost> boost;
    ASSERT_EQ(filter.As(&boost), S_OK);
    ComPtr<ISpecifyPropertyPages> viaBoost;
    EXPECT_EQ(boost->QueryInterface(IID_PPV_ARGS(&viaBoost)), S_OK);
    ComPtr<IBaseFilter> back;
    EXPECT_EQ(viaBoost.As(&back), S_OK);
    EXPECT_EQ(back, filter);
}

// An object that aggregates the filter and hands out the filter's interfaces
// as its own.
class Aggregator : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Only IUnknown is answered here, which makes this object the identity. Everything else
        // goes to the inner filter, whose interfaces must then count on this object.
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    // Counts without ever deleting, because the object lives on the test's stack. The count starts
    // at 1 for the test itself.
    STDMETHODIMP_(ULONG) Release() override { return --count; }

    std::atomic<ULONG> count{1};
    ComPtr<IUnknown> inner;  // the filter's own, non-delegating IUnknown
};

TEST(TarnObjectTest, AggregatedInterfacesBelongToTheOuterObject)
{
    Aggregator outer;
    // The pointer type makes this a request for IUnknown, the one interface COM allows when an
    // object is created inside another. The result is the inner unknown, which must not forward to
    // the outer object.
    ASSERT_EQ(TarnModule::Get().CreateFilter(&outer, IID_PPV_ARGS(&outer.inner)), S_OK);
    EXPECT_EQ(outer.count, 1u) << "creation must not keep a reference to the outer object";

    // The inner unknown answers for the filter itself.
    ComPtr<IUnknown> innerIdentity;
    ASSERT_EQ(outer.inner->QueryInterface(IID_PPV_ARGS(&innerIdentity)), S_OK);
    EXPECT_EQ(innerIdentity, outer.inner);
    // This reference is on the filter's own count and would keep it alive past the release at the
    // end of the test.
    innerIdentity.Reset();

    for (const IID* iid : {&IID_IVolumeBoost, &IID_IVolumeBoost2, &IID_ISpecifyPropertyPages, &IID_IBaseFilter}) {
        IUnknown* got = nullptr;
        ASSERT_EQ(outer.inner->QueryInterface(*iid, reinterpret_cast<void**>(&got)), S_OK);
        EXPECT_EQ(outer.count, 2u) << "the reference goes to the outer object";
        ComPtr<IUnknown> identity;
        // Asked through a filter interface, the question is forwarded to the outer object, so the
        // answer must be the aggregator and not the inner unknown.
        ASSERT_EQ(got->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
        EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
        identity.Reset();
        got->Release();
        EXPECT_EQ(outer.count, 1u);
    }

    outer.inner.Reset();
    EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_OK) << "the inner filter is gone with its last release";
}

struct PinCase {
    const char* label;
    const wchar_t* name;
    PIN_DIRECTION direction;
};

// The order matters: one enumerator runs through the loop below and has to deliver the input
// first, then the output.
const PinCase kPins[] = {{"input", L"Input", PINDIR_INPUT}, {"output", L"Output", PINDIR_OUTPUT}};

TEST(TarnObjectTest, HasAnInputAndAnOutputPin)
{
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ASSERT_NE(filter, nullptr);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);

    for (const PinCase& expected : kPins) {
        SCOPED_TRACE(expected.label);
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        ASSERT_EQ(pins->Next(1, &pin, &fetched), S_OK);
        PIN_INFO info{};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(std::wstring(info.achName), expected.name);
        EXPECT_EQ(info.dir, expected.direction);
        EXPECT_EQ(info.pFilter, filter.Get());
        // QueryPinInfo adds a reference to the filter it reports, and the caller has to release
        // it.
        if (info.pFilter != nullptr) info.pFilter->Release();

        LPWSTR id = nullptr;
        ASSERT_EQ(pin->QueryId(&id), S_OK);
        EXPECT_EQ(std::wstring(id), expected.name);
        // The identifier is allocated for the caller, who frees it with the COM task allocator.
        CoTaskMemFree(id);

        ComPtr<IPin> found;
        ASSERT_EQ(filter->FindPin(expected.name, &found), S_OK);
        EXPECT_EQ(found, pin);
    }
    ComPtr<IPin> extra;
    // S_FALSE means fewer pins than asked for, so there is no third one. The count pointer may be
    // null because only one pin is requested.
    EXPECT_EQ(pins->Next(1, &extra, nullptr), S_FALSE);
    ComPtr<IPin> none;
    EXPECT_EQ(filter->FindPin(L"Boost", &none), VFW_E_NOT_FOUND);
}

TEST(TarnObjectTest, NamesItsPropertyPage)
{
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ASSERT_NE(filter, nullptr);
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(filter.As(&pages), S_OK);

    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    ASSERT_NE(list.pElems, nullptr);
    EXPECT_TRUE(IsEqualGUID(list.pElems[0], CLSID_CtarnProperties));
    // The array of page identifiers belongs to the caller once GetPages has succeeded.
    CoTaskMemFree(list.pElems);

    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

}  // namespace
