// The boost property page as a COM object of Tarn.ax, without a window: its
// interfaces, references, objects and site, the calls it refuses while
// inactive, and the dialog and title it takes from the module's resources.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "page_test_support.h"

namespace {

using tarn::test::NewPage;
using tarn::test::PAGE_LABELS;
using tarn::test::PageClassOf;
using tarn::test::PlainObject;
using tarn::test::TestPageSite;

ComPtr<IPropertyPage> NewTarnPage() { return NewPage(CLSID_CtarnProperties); }

// The class id comes from the filter itself and then goes through the class factory, so a filter
// that names a class the module cannot create fails here.
TEST(PageObjectTest, IsTheClassTheFilterNames)
{
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ASSERT_NE(filter, nullptr);
    const CLSID named = PageClassOf(filter.Get());
    EXPECT_TRUE(IsEqualCLSID(named, CLSID_CtarnProperties));
    ComPtr<IPropertyPage> page = NewPage(named);
    ASSERT_NE(page, nullptr);
    // A new page carries just the reference its creator received.
    EXPECT_EQ(RefCount(page.Get()), 1u);
}

TEST(PageObjectTest, AnswersIUnknownAndIPropertyPageOnly)
{
    ComPtr<IPropertyPage> page = NewTarnPage();
    ASSERT_NE(page, nullptr);

    ComPtr<IUnknown> identity;
    ASSERT_EQ(page.As(&identity), S_OK);
    ComPtr<IPropertyPage> again;
    ASSERT_EQ(identity.As(&again), S_OK);
    EXPECT_EQ(again.Get(), page.Get());
    // The three are `page`, `identity` and `again`. Separate counts per interface would show a
    // smaller number here.
    EXPECT_EQ(RefCount(page.Get()), 3u) << "one count shared by every pointer";
    again.Reset();
    identity.Reset();
    EXPECT_EQ(RefCount(page.Get()), 1u);

    const IID refused[] = {
        IID_IPropertyPage2, IID_ISpecifyPropertyPages, IID_IVolumeBoost, IID_IVolumeBoost2, IID_IBaseFilter,
        IID_IPersist,       IID_IClassFactory,         IID_IDispatch};
    for (const IID& iid : refused) {
        // Starts as a non-null value, so that the null check below proves the page cleared it.
        void* pv = &pv;
        EXPECT_EQ(page->QueryInterface(iid, &pv), E_NOINTERFACE);
        EXPECT_EQ(pv, nullptr);
        // A refused query must not leave a reference behind.
        EXPECT_EQ(RefCount(page.Get()), 1u);
    }
}

// Follows COM's aggregation rules: the creator gets the page's own inner IUnknown, while the
// page's other interfaces pass identity and counting on to the outer object.
TEST(PageObjectTest, AggregatedPageBelongsToItsOuterObject)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(TarnModule::Get().GetClassObject(CLSID_CtarnProperties, IID_PPV_ARGS(&factory)), S_OK);
    // The outer object answers IUnknown only.
    PlainObject outer;
    {
        ComPtr<IPropertyPage> refused;
        // With an outer object, creation may ask for IUnknown alone; any other interface would
        // hide the inner IUnknown that the outer object needs.
        EXPECT_EQ(factory->CreateInstance(&outer, IID_PPV_ARGS(&refused)), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(refused, nullptr);
    }

    // Raw pointers from here on, so that each Release stands at a visible point and its effect on
    // the outer count can be checked.
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.References(), 0) << "the page holds no reference on its outer object";

    IPropertyPage* page = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_PPV_ARGS(&page)), S_OK);
    EXPECT_EQ(outer.References(), 1) << "a reference through an interface is the outer object's";
    IUnknown* viaPage = nullptr;
    ASSERT_EQ(page->QueryInterface(IID_PPV_ARGS(&viaPage)), S_OK);
    // A query through the page's interface reaches the outer object's QueryInterface, so the two
    // look like one object from outside.
    EXPECT_EQ(viaPage, static_cast<IUnknown*>(&outer));
    viaPage->Release();
    page->Release();
    EXPECT_EQ(outer.References(), 0);

    // The inner IUnknown has a count of its own; 0 means that the page is gone.
    EXPECT_EQ(inner->Release(), 0u);
    // Released before the question below, so that nothing this test made still keeps the module in
    // use.
    factory.Reset();
    EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_OK);
}

TEST(PageObjectTest, HoldsTheFilterWhileConnected)
{
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ComPtr<IPropertyPage> page = NewTarnPage();
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(page, nullptr);
    // The count is measured rather than taken to be 1, and the checks below look at the change
    // from it.
    const ULONG base = RefCount(filter.Get());

    IUnknown* objects[] = {filter.Get()};
    EXPECT_EQ(page->SetObjects(1, objects), S_OK);
    EXPECT_EQ(RefCount(filter.Get()), base + 1);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(RefCount(filter.Get()), base);
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED) << "a second disconnection has nothing to let go";
    EXPECT_EQ(RefCount(filter.Get()), base);
}

TEST(PageObjectTest, RefusesObjectsWithoutTheControlInterface)
{
    ComPtr<IPropertyPage> page = NewTarnPage();
    ASSERT_NE(page, nullptr);
    PlainObject plain;
    IUnknown* objects[] = {&plain};
    EXPECT_EQ(page->SetObjects(1, objects), E_NOINTERFACE);
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(plain.asked.empty());
    // The first interface the page asks for is the control interface, which it needs to set the
    // boost.
    EXPECT_TRUE(IsEqualIID(plain.asked.front(), IID_IVolumeBoost));
    EXPECT_EQ(plain.References(), 0);
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED) << "nothing was held";

    IUnknown* none[] = {nullptr};
    // An array with a null entry and a null array are different mistakes with the same answer.
    EXPECT_EQ(page->SetObjects(1, none), E_POINTER);
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
}

TEST(PageObjectTest, ANewObjectReleasesTheOneStillHeld)
{
    ComPtr<IBaseFilter> first = NewTarnFilter();
    ComPtr<IBaseFilter> second = NewTarnFilter();
    ComPtr<IPropertyPage> page = NewTarnPage();
    ASSERT_NE(page, nullptr);
    const ULONG base = RefCount(first.Get());
    // Both filters start from the same count, so one `base` serves for either of them below.
    ASSERT_EQ(RefCount(second.Get()), base);

    IUnknown* firstObjects[] = {first.Get()};
    IUnknown* secondObjects[] = {second.Get()};
    ASSERT_EQ(page->SetObjects(1, firstObjects), S_OK);
    // No SetObjects(0, nullptr) comes in between: the page has to drop the first filter by itself.
    ASSERT_EQ(page->SetObjects(1, secondObjects), S_OK);
    EXPECT_EQ(RefCount(first.Get()), base);
    EXPECT_EQ(RefCount(second.Get()), base + 1);

    // A refused object leaves the page holding nothing, not the old filter.
    PlainObject plain;
    IUnknown* plainObjects[] = {&plain};
    EXPECT_EQ(page->SetObjects(1, plainObjects), E_NOINTERFACE);
    EXPECT_EQ(RefCount(second.Get()), base);
}

// The page is released without SetObjects(0, nullptr) or SetPageSite(nullptr), so the last Release
// has to do the work of both.
TEST(PageObjectTest, LastReleaseLetsTheFilterAndTheSiteGo)
{
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ComPtr<IPropertyPage> page = NewTarnPage();
    ASSERT_NE(page, nullptr);
    const ULONG base = RefCount(filter.Get());
    TestPageSite site;
    IUnknown* objects[] = {filter.Get()};
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    // S_FALSE means that the module is still in use, here by the page and the filter.
    EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_FALSE);

    page.Reset();
    EXPECT_EQ(RefCount(filter.Get()), base);
    EXPECT_EQ(site.References(), 0);
    // The filter also keeps the module in use, so it goes before the module is asked again.
    filter.Reset();
    EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_OK);
}

TEST(PageObjectTest, KeepsOneSiteUntilToldToLetItGo)
{
    ComPtr<IPropertyPage> page = NewTarnPage();
    ASSERT_NE(page, nullptr);
    TestPageSite site;
    TestPageSite other;
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(site.References(), 1);
    // A site is not replaced silently: the one held must first be cleared with null, and the
    // refused one gains no reference.
    EXPECT_EQ(page->SetPageSite(&other), E_UNEXPECTED);
    EXPECT_EQ(other.References(), 0);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(site.References(), 0);
    EXPECT_EQ(page->SetPageSite(&other), S_OK);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(other.References(), 0);
}

TEST(PageObjectTest, RefusesWindowCallsWhileInactive)
{
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ComPtr<IPropertyPage> page = NewTarnPage();
    ASSERT_NE(page, nullptr);
    TestPageSite site;
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    const RECT rect{0, 0, 240, 230};

    EXPECT_EQ(page->Activate(GetDesktopWindow(), &rect, FALSE), E_UNEXPECTED) << "no object set";
    IUnknown* objects[] = {filter.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    // With an object set, the missing rectangle is what remains to be refused.
    EXPECT_EQ(page->Activate(GetDesktopWindow(), nullptr, FALSE), E_POINTER);
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page->Move(&rect), E_UNEXPECTED);
    // The null check comes before the state check: on the same inactive page a valid rectangle
    // gives E_UNEXPECTED and a null one E_POINTER.
    EXPECT_EQ(page->Move(nullptr), E_POINTER);
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    EXPECT_EQ(page->TranslateAccelerator(nullptr), E_POINTER);
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_HOME;
    // S_FALSE tells the frame that the page did not use the key, so the frame may handle it.
    EXPECT_EQ(page->TranslateAccelerator(&msg), S_FALSE);

    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->Help(L"C:\\"), E_NOTIMPL);
    EXPECT_TRUE(site.statusChanges.empty()) << "the page never reports a change";

    float boost = 0.0f;
    ComPtr<IVolumeBoost> control;
    ASSERT_EQ(filter.As(&control), S_OK);
    ASSERT_EQ(control->GetBoost(&boost), S_OK);
    EXPECT_EQ(boost, 1.0f) << "the page does not write the boost by itself";
    // `site` is destroyed before `page`, being declared after it, so the page has to let it go
    // here.
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
}

TEST(PageObjectTest, TitleIsTheModulesStringResource)
{
    wchar_t title[16] = {};
    // The result counts characters without the terminator: 4 for the expected title.
    EXPECT_EQ(LoadStringW(TarnModule::Get().Handle(), tarn::test::PAGE_TITLE_ID, title, 16), 4);
    EXPECT_STREQ(title, tarn::test::PAGE_TITLE);
}

// Reads a dialog template (the classic layout, without the extended header)
// with every read inside the resource.
class TemplateReader {
public:
    // Borrows the bytes from `data` up to, but not including, `data + size`; they must outlive the
    // reader.
    TemplateReader(const BYTE* data, size_t size) : m_begin(data), m_at(data), m_end(data + size) {}

    bool Ok() const { return m_ok; }
    // A read past the end gives 0 and clears m_ok for good, so a test may read many fields and ask
    // Ok() once afterwards.
    WORD Word()
    {
        WORD value = 0;
        Read(&value, sizeof(value));
        return value;
    }
    DWORD Dword()
    {
        DWORD value = 0;
        Read(&value, sizeof(value));
        return value;
    }
    short Short() { return static_cast<short>(Word()); }
    // A name or an ordinal: "" and the ordinal, or the name and 0.
    std::wstring NameOrOrdinal(WORD* ordinal)
    {
        *ordinal = 0;
        std::wstring name;
        // The first word decides the form: 0xFFFF announces an ordinal in the next word, 0 is an
        // empty name, and anything else is the first character of a name.
        WORD first = Word();
        if (first == 0xFFFF) {
            *ordinal = Word();
            return name;
        }
        // Word returns 0 once the data runs out, so a name without a terminator ends the loop too.
        for (; m_ok && first != 0; first = Word()) name.push_back(static_cast<wchar_t>(first));
        return name;
    }
    // Counts from the start of the template, not from the memory address. At offset 26 one word is
    // skipped to reach 28; an offset already divisible by 4 stays.
    void AlignToDword()
    {
        while (m_ok && (m_at - m_begin) % sizeof(DWORD) != 0) Word();
    }

private:
    void Read(void* out, size_t bytes)
    {
        // Compares the request with the bytes left instead of moving the pointer first, so m_at
        // never passes m_end.
        if (!m_ok || static_cast<size_t>(m_end - m_at) < bytes) {
            m_ok = false;
            return;
        }
        // Copying works at any alignment, while a DWORD in the template may start on a 2-byte
        // boundary.
        std::memcpy(out, m_at, bytes);
        m_at += bytes;
    }

    const BYTE* m_begin;
    const BYTE* m_at;
    const BYTE* m_end;
    bool m_ok = true;
};

// The predefined ordinal for the static control class in a dialog template.
constexpr WORD kStaticClassAtom = 0x0082;
// The 16-bit form of -1, the id commonly given to labels that nobody looks up.
constexpr WORD kNoControlId = 0xFFFF;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;

// Reads the template field by field, so the order of the calls is the check itself: one read left
// out or added shifts everything after it.
TEST(PageObjectTest, DialogTemplateIsTheScaleWithoutTheTrackbar)
{
    const HMODULE module = TarnModule::Get().Handle();
    const HRSRC resource = FindResource(module, MAKEINTRESOURCE(tarn::test::PAGE_DIALOG_ID), RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    ASSERT_NE(data, nullptr);
    TemplateReader reader(data, SizeofResource(module, resource));

    // DS_SETFONT matters to the reading as well: without it the template would have no point size
    // and typeface after the title.
    EXPECT_EQ(reader.Dword(), static_cast<DWORD>(WS_CHILD | DS_SETFONT)) << "style";
    EXPECT_EQ(reader.Dword(), 0u) << "extended style";
    const WORD count = reader.Word();
    EXPECT_EQ(count, std::size(PAGE_LABELS));
    EXPECT_EQ(reader.Short(), 0);
    EXPECT_EQ(reader.Short(), 0);
    EXPECT_EQ(reader.Short(), tarn::test::PAGE_WIDTH_UNITS);
    EXPECT_EQ(reader.Short(), tarn::test::PAGE_HEIGHT_UNITS);
    WORD ordinal = 0;
    EXPECT_EQ(reader.NameOrOrdinal(&ordinal), L"") << "menu";
    EXPECT_EQ(ordinal, 0);
    EXPECT_EQ(reader.NameOrOrdinal(&ordinal), L"") << "class";
    EXPECT_EQ(ordinal, 0);
    EXPECT_EQ(reader.NameOrOrdinal(&ordinal), L"") << "title";
    EXPECT_EQ(reader.Word(), 8) << "point size";
    EXPECT_EQ(reader.NameOrOrdinal(&ordinal), L"Morvane Shell Dlg");
    // Stops here if the header ran short, before its zeros are compared with every label.
    ASSERT_TRUE(reader.Ok());

    // Bounded by both numbers: `count` comes from the resource, and a wrong one has already been
    // reported above without ending the test.
    for (WORD i = 0; i < count && i < std::size(PAGE_LABELS); ++i) {
        SCOPED_TRACE(testing::Message() << "control " << i);
        const tarn::test::LabelTemplate& label = PAGE_LABELS[i];
        // Each control starts on a 4-byte boundary, and the text before it can end off one.
        reader.AlignToDword();
        EXPECT_EQ(reader.Dword(), kLabelStyle);
        EXPECT_EQ(reader.Dword(), 0u) << "extended style";
        EXPECT_EQ(reader.Short(), label.x);
        EXPECT_EQ(reader.Short(), label.y);
        EXPECT_EQ(reader.Short(), label.cx);
        EXPECT_EQ(reader.Short(), label.cy);
        EXPECT_EQ(reader.Word(), kNoControlId);
        EXPECT_EQ(reader.NameOrOrdinal(&ordinal), L"");
        EXPECT_EQ(ordinal, kStaticClassAtom);
        EXPECT_EQ(reader.NameOrOrdinal(&ordinal), label.text);
        // The number of extra bytes that follow the control; with 0 the next control comes right
        // after the alignment.
        EXPECT_EQ(reader.Word(), 0) << "creation data";
        ASSERT_TRUE(reader.Ok());
    }
}

}  // namespace
