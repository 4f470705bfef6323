// The transform's registered name, in the class key and in Media
// Foundation's list of transforms alike.
#pragma once

#include "platform.h"

inline constexpr WCHAR TARN_TRANSFORM_NAME[] = L"Quorvel Audio Effect";
