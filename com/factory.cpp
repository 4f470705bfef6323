/*
 * Serves the module's COM classes from the table g_Templates. DllGetClassObject looks up a class
 * ID and hands out a class factory bound to the matching entry, and the factory's CreateInstance
 * builds the object through that entry. DllCanUnloadNow agrees to unloading only while the count
 * of active objects and the count of server locks are both zero. DllMain runs the table's init
 * routines at load and again at unload.
 */
#include "factory.h"

#include <new>

HINSTANCE g_hInst = nullptr;

namespace {

std::atomic<LONG> g_cServerLocks{0};

const CFactoryTemplate* FindTemplate(REFCLSID rclsid)
{
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_ClsID && g_Templates[i].IsClassID(rclsid)) return &g_Templates[i];
    }
    return nullptr;
}

void CallInitRoutines(BOOL bLoading)
{
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnInit) g_Templates[i].m_lpfnInit(bLoading, g_Templates[i].m_ClsID);
    }
}

}  // namespace

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CSingleInterfaceObject(NAME("Class factory")), m_pTemplate(pTemplate)
{}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object is only ever handed out as its own IUnknown.
    if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;

    HRESULT hr = S_OK;
    CUnknown* pObject = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    // A null object with hr still at success is reported as a failed allocation.
    if (!pObject) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // A failed constructor: one reference and one release delete it.
        pObject->NonDelegatingAddRef();
        pObject->NonDelegatingRelease();
        return hr;
    }

    // Hold the object while asking, so a refused interface deletes it.
    pObject->NonDelegatingAddRef();
    // With the count at 1, a granted interface takes it to 2 and the release below leaves the
    // caller's 1; a refused one falls to 0.
    hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    if (fLock) {
        ++g_cServerLocks;
    } else if (g_cServerLocks > 0) {
        --g_cServerLocks;
    }
    return S_OK;
}

LONG CClassFactory::ServerLocks() { return g_cServerLocks; }

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv)
{
    if (!pv) return E_POINTER;
    *pv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    const CFactoryTemplate* pTemplate = FindTemplate(rClsID);
    if (!pTemplate) return CLASS_E_CLASSNOTAVAILABLE;
    auto* pFactory = new (std::nothrow) CClassFactory(pTemplate);
    if (!pFactory) return E_OUTOFMEMORY;
    // Same hold as in CreateInstance: if the query fails, the release deletes the factory.
    pFactory->AddRef();
    const HRESULT hr = pFactory->QueryInterface(riid, pv);
    pFactory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    return (CBaseObject::ObjectsActive() == 0 && CClassFactory::ServerLocks() == 0) ? S_OK : S_FALSE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        // Set before the init routines run, so that they can already use it.
        g_hInst = hInstance;
        CallInitRoutines(TRUE);
        break;
    case DLL_PROCESS_DETACH:
        CallInitRoutines(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}
