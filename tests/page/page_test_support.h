#pragma once

// The boost property page as a property frame meets it: its class named by
// the filter, the page made by the module's class factory, and the frame's
// own objects (a page site, a plain object that is no filter).

#include <ocidl.h>

#include <vector>

#include "tarn_module.h"

namespace tarn::test {

// The page's resources, as the module publishes them.
constexpr int PAGE_DIALOG_ID = 101;
constexpr int PAGE_TITLE_ID = 102;
constexpr wchar_t PAGE_TITLE[] = L"tarn";
constexpr short PAGE_WIDTH_UNITS = 160;
constexpr short PAGE_HEIGHT_UNITS = 150;

struct LabelTemplate {
    const wchar_t* text;
    short x, y, cx, cy;  // dialog units
};

// The scale beside the trackbar, in the template's order.
constexpr LabelTemplate PAGE_LABELS[] = {
    {L"200%", 71, 55, 20, 9}, {L"100%", 69, 31, 46, 10}, {L"0%", 70, 6, 20, 8},
    {L"300%", 68, 82, 20, 9}, {L"400%", 69, 109, 20, 9},
};

// The one page class the filter names through ISpecifyPropertyPages;
// GUID_NULL (and a test failure) otherwise.
CLSID PageClassOf(IUnknown* filter);

// A new, unaggregated page through the module's class factory for `clsid`.
ComPtr<IPropertyPage> NewPage(REFCLSID clsid);

// A COM object of the test's own, alive for its scope: it counts its
// references and never deletes itself.
template <class Interface>
class StackObject : public Interface {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
    // References held by others.
    LONG References() const { return m_cRef; }

private:
    LONG m_cRef = 0;
};

// Answers IUnknown only, and records every interface it was asked for.
class PlainObject : public StackObject<IUnknown> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    std::vector<IID> asked;
};

// The frame's side of the page: records the status changes it is told of.
class TestPageSite : public StackObject<IPropertyPageSite> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP OnStatusChange(DWORD dwFlags) override;
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override;
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override;
    STDMETHODIMP TranslateAccelerator(MSG* pMsg) override;
    std::vector<DWORD> statusChanges;
};

}  // namespace tarn::test
