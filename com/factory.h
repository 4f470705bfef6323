// The module's COM server support.
//
// Offers:
// - CFactoryTemplate: one entry of the class table. The module defines
//     CFactoryTemplate g_Templates[] = { { L"Name", &CLSID_X, CX::CreateInstance, nullptr, &g_SetupX }, ... };
//     int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
// - CClassFactory: IClassFactory over one entry (CreateInstance with an outer
//   unknown only for IID_IUnknown, else CLASS_E_NOAGGREGATION; LockServer).
// - DllGetClassObject (CLASS_E_CLASSNOTAVAILABLE for a class not in the table)
//   and DllCanUnloadNow (S_FALSE while any object of the module is alive or a
//   server lock is held); the module's .def exports them.
// - The DLL entry point (DllMain, defined here): records the module instance
//   handle in g_hInst and calls each entry's m_lpfnInit on load and unload.
#pragma once

#include <atomic>

#include "unknown.h"

// A filter's setup record, for the modules that hold filters.
struct AMOVIESETUP_FILTER;

typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Defined by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module instance handle, set when the DLL is loaded.
extern HINSTANCE g_hInst;

class CClassFactory : public CSingleInterfaceObject<IClassFactory, IID_IClassFactory> {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    // Server locks held right now.
    static LONG ServerLocks();

private:
    const CFactoryTemplate* const m_pTemplate;
};

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
STDAPI DllCanUnloadNow();
