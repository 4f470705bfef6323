// The class keys of a module's self-registration, over the class table
// g_Templates, and what writing them needs.
//
// Offers:
// - GetModulePath: the module's full path (refused rather than cut short).
// - RegisterClassKeys: HKCR\CLSID\{clsid} = m_Name with InprocServer32 = the
//   module's path and ThreadingModel = "Both", for every entry with a class.
// - UnregisterClassKeys: deletes every entry's class key with all its subkeys;
//   a key that is not there is already deleted.
// - ComScope: COM initialised on the calling thread for one scope.
// Failures come back as HRESULTs (registry and path errors as Win32 errors);
// nothing written before a failure is undone.
#pragma once

#include "platform.h"

// The longest module path accepted, terminating null included; a longer one
// fails with HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) rather than being
// registered cut short.
constexpr DWORD MODULE_PATH_CAPACITY = MAX_PATH;

HRESULT GetModulePath(WCHAR (&path)[MODULE_PATH_CAPACITY]);
HRESULT RegisterClassKeys(const WCHAR* modulePath);
HRESULT UnregisterClassKeys();

// Leaving the scope frees the libraries COM no longer needs, then balances
// the initialisation. A thread already in the multithreaded apartment
// refuses the initialisation (RPC_E_CHANGED_MODE) but can use COM as it is;
// only a successful one is balanced.
class ComScope {
public:
    ComScope() : m_hr(CoInitialize(nullptr)) {}
    ~ComScope()
    {
        CoFreeUnusedLibraries();
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_hr;
};
