/*
 * Finds the page's class through a filter, makes pages through the module's class factory, and
 * implements the frame's side as COM objects that live on a test's stack. PageClassOf and NewPage
 * report failure without ending the test and return GUID_NULL or an empty pointer, so the caller
 * has to check the result. The objects inherit their counting from StackObject, and each
 * successful QueryInterface adds a reference the caller must give back.
 */
#include "page_test_support.h"

#include <gtest/gtest.h>

namespace tarn::test {

CLSID PageClassOf(IUnknown* filter)
{
    ComPtr<ISpecifyPropertyPages> pages;
    EXPECT_EQ(filter->QueryInterface(IID_PPV_ARGS(&pages)), S_OK);
    if (!pages) return GUID_NULL;
    CAUUID named{};
    EXPECT_EQ(pages->GetPages(&named), S_OK);
    EXPECT_EQ(named.cElems, 1u) << "the filter names one page";
    const CLSID clsid = (named.cElems == 1 && named.pElems) ? named.pElems[0] : GUID_NULL;
    // The array belongs to the caller. It is freed after the class id is copied out, and freeing
    // null does nothing.
    CoTaskMemFree(named.pElems);
    return clsid;
}

ComPtr<IPropertyPage> NewPage(REFCLSID clsid)
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(TarnModule::Get().GetClassObject(clsid, IID_PPV_ARGS(&factory)), S_OK) << "the page's class factory";
    ComPtr<IPropertyPage> page;
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&page)), S_OK) << "creating the page";
    }
    return page;
}

STDMETHODIMP PlainObject::QueryInterface(REFIID riid, void** ppv)
{
    // Recorded before the answer is chosen, so refused interfaces are listed too.
    asked.push_back(riid);
    if (riid != IID_IUnknown) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP TestPageSite::QueryInterface(REFIID riid, void** ppv)
{
    if (riid != IID_IUnknown && riid != IID_IPropertyPageSite) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IPropertyPageSite*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP TestPageSite::OnStatusChange(DWORD dwFlags)
{
    statusChanges.push_back(dwFlags);
    return S_OK;
}

STDMETHODIMP TestPageSite::GetLocaleID(LCID* pLocaleID)
{
    if (!pLocaleID) return E_POINTER;
    *pLocaleID = LOCALE_USER_DEFAULT;
    return S_OK;
}

STDMETHODIMP TestPageSite::GetPageContainer(IUnknown** ppUnk)
{
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP TestPageSite::TranslateAccelerator(MSG*) { return S_FALSE; }

}  // namespace tarn::test
