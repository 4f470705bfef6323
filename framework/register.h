// Self-registration of the module's classes, over the class table g_Templates.
//
// Offers AMovieDllRegisterServer2(bRegister), which the module's
// DllRegisterServer (TRUE) and DllUnregisterServer (FALSE) return:
// - TRUE: writes every entry's class keys (class_registration.h), then registers
//   every entry that has setup data with the filter mapper (unregistering it
//   first, so registering twice leaves one registration).
// - FALSE: removes those entries from the filter mapper, then deletes every
//   entry's class key with all its subkeys.
// Failures come back as HRESULTs (registry and path errors as Win32 errors);
// nothing written before a failure is undone. COM is initialised on the
// calling thread for the call's duration.
#pragma once

#include "class_registration.h"
#include "filter_setup.h"

STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// One filter's registration with the filter mapper, for a caller already in
// COM (IAMovieSetup): unregisters it, then registers it from its setup data.
// The mapper's "not found" counts as success.
HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER& setup);
HRESULT UnregisterFilterSetup(const AMOVIESETUP_FILTER& setup);
