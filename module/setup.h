// The filter's registration data: its name, merit, pins and their media
// types, as self-registration hands them to the filter mapper.
#pragma once

#include "filter_setup.h"

// The filter's name, in the class table and in the mapper alike.
inline constexpr WCHAR TARN_FILTER_NAME[] = L"Quorvel";

extern const AMOVIESETUP_MEDIATYPE g_PinMediaType;
extern const AMOVIESETUP_PIN g_PinSetup[];
extern const AMOVIESETUP_FILTER g_FilterSetup;
