#pragma once

// A COM object of the host's own that the platform holds references to: its
// count, and QueryInterface for IUnknown and the interfaces Answers names,
// all through its one `Interface`. It starts with one reference, the
// creator's.

#include "platform.h"

template <class Interface>
class HostObject : public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || Answers(riid)) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }

protected:
    HostObject() = default;
    virtual ~HostObject() = default;
    // Whether `riid` names `Interface` or one it derives from.
    virtual bool Answers(REFIID riid) const = 0;

private:
    LONG m_refs = 1;
};
