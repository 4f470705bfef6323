// Platform includes for every Windows-side unit, in one place.
//
// Offers: <windows.h>, <dshow.h> (without strsafe's poisoning of the C string
// functions), <mmreg.h> (WAVEFORMATEXTENSIBLE), and the declarations that
// mingw-w64's headers lack: the filter setup records.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// dshow.h pulls in strsafe.h, which turns sprintf, wcscpy and friends into
// compile errors for everything included after it.
#define NO_DSHOW_STRSAFE

#include <windows.h>
#include <dshow.h>
#include <mmreg.h>

// Setup records of a filter, as read by self-registration.
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef AMOVIESETUP_MEDIATYPE* LPAMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;
typedef AMOVIESETUP_PIN* LPAMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};
typedef AMOVIESETUP_FILTER* LPAMOVIESETUP_FILTER;
