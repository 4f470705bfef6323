// COM object identity and lifetime.
//
// Offers:
// - CBaseObject: counts the module's live objects (DllCanUnloadNow reads it).
// - INonDelegatingUnknown / CUnknown: the object's own IUnknown, kept apart
//   from the IUnknown its interfaces answer to, so the object can be
//   aggregated. GetOwner() is the outer unknown when aggregated, else the
//   object's own; it is fixed from the first line of construction. The object
//   deletes itself on its last non-delegating release.
// - DECLARE_IUNKNOWN: put in a class's public section; its interfaces'
//   QueryInterface/AddRef/Release then forward to GetOwner().
// - GetInterface(pUnk, ppv): stores pUnk in *ppv and adds a reference, the
//   usual last step of NonDelegatingQueryInterface.
// - NAME(text): an object name for the constructors (the names are only a
//   debugging aid).
// - CSingleInterfaceObject<I, IID_I>: reference counting and QueryInterface
//   for a small object that answers one interface.
//
// A derived class answers its own interfaces like this:
//   STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
//       if (riid == IID_IMine) return GetInterface(static_cast<IMine*>(this), ppv);
//       return CBase::NonDelegatingQueryInterface(riid, ppv);
//   }
#pragma once

#include <atomic>

#include "platform.h"

#ifndef NAME
#define NAME(text) TEXT(text)
#endif

class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // Objects of this module alive right now.
    static LONG ObjectsActive();
};

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CUnknown() override;

    // Answers IUnknown with the object's own (non-delegating) unknown.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // The object's own IUnknown, the one an aggregating object holds.
    LPUNKNOWN NonDelegatingUnknown() { return &m_NonDelegating; }

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // A real IUnknown whose methods are this object's non-delegating ones.
    class NonDelegatingFacade : public IUnknown {
    public:
        explicit NonDelegatingFacade(CUnknown* pObject) : m_pObject(pObject) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CUnknown* const m_pObject;
    };

    NonDelegatingFacade m_NonDelegating;
    const LPUNKNOWN m_pUnknown;
};

STDAPI GetInterface(LPUNKNOWN pUnk, void** ppv);

// A small COM object with one interface besides IUnknown and its own
// reference count (never aggregated): enumerators, class factories.
template <class Interface, const IID& InterfaceId>
class CSingleInterfaceObject : public Interface, public CBaseObject {
public:
    explicit CSingleInterfaceObject(LPCTSTR pName) : CBaseObject(pName) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == InterfaceId) return GetInterface(static_cast<Interface*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG remaining = --m_cRef;
        if (remaining == 0) delete this;
        return static_cast<ULONG>(remaining);
    }

private:
    std::atomic<LONG> m_cRef{0};
};

#define DECLARE_IUNKNOWN                                                                                   \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) { return GetOwner()->QueryInterface(riid, ppv); } \
    STDMETHODIMP_(ULONG) AddRef() { return GetOwner()->AddRef(); }                                         \
    STDMETHODIMP_(ULONG) Release() { return GetOwner()->Release(); }
