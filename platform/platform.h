// Platform includes for every Windows-side unit, in one place.
//
// Offers: <windows.h>, <dshow.h> (without strsafe's poisoning of the C string
// functions) and <mmreg.h> (WAVEFORMATEXTENSIBLE).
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
