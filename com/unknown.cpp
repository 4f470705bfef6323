/*
 * Implements reference counting and IUnknown for objects that may be aggregated. The facade
 * forwards to the non-delegating methods, which work on the object's own count, while a separate
 * atomic count tracks live objects across the module.
 */
#include "unknown.h"

namespace {
std::atomic<LONG> g_cActiveObjects{0};
}

CBaseObject::CBaseObject(LPCTSTR) { ++g_cActiveObjects; }

CBaseObject::~CBaseObject() { --g_cActiveObjects; }

LONG CBaseObject::ObjectsActive() { return g_cActiveObjects; }

// The reference count starts at 0, so a reference must be taken before the first release:
// releasing at 0 gives -1 and deletes nothing.
CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_NonDelegating(this), m_pUnknown(pUnk ? pUnk : &m_NonDelegating)
{}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*) : CUnknown(pName, pUnk) {}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    // Returns the facade even when aggregated, so the outer object's hold counts here and not on
    // itself.
    if (riid == IID_IUnknown) return GetInterface(&m_NonDelegating, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease()
{
    const LONG remaining = --m_cRef;
    if (remaining == 0) {
        // A release made by the destructor (of an interface it held on
        // itself) must not delete the object a second time.
        m_cRef = 1;
        delete this;
    }
    // Reads the local copy because m_cRef no longer exists after the delete.
    return static_cast<ULONG>(remaining);
}

STDMETHODIMP CUnknown::NonDelegatingFacade::QueryInterface(REFIID riid, void** ppv)
{
    return m_pObject->NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingFacade::AddRef() { return m_pObject->NonDelegatingAddRef(); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingFacade::Release() { return m_pObject->NonDelegatingRelease(); }

STDAPI GetInterface(LPUNKNOWN pUnk, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = pUnk;
    // Counts through pUnk, so an interface that forwards to its owner adds the reference there.
    pUnk->AddRef();
    return S_OK;
}
