// The module's self-registration entry points, exported by ordinal in tarn.def.

#include <olectl.h>

#include "register.h"

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
