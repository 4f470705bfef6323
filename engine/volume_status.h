#pragma once

#include <cstdint>

// The engine's status codes carry the platform's HRESULT values bit for bit,
// so the filter can hand them on unchanged. On Windows the type is declared
// exactly as the platform declares it (a 32-bit long), which makes the two
// declarations one; elsewhere it is a plain 32-bit integer.
#if defined(_WIN32)
typedef long HRESULT;
#else
typedef std::int32_t HRESULT;
#endif
static_assert(sizeof(HRESULT) == 4, "HRESULT is a 32-bit status");

// The platform defines these names as macros. Whichever of the two headers
// comes first, the constants below and the platform's macros stand side by
// side with the same values.
#pragma push_macro("S_OK")
#pragma push_macro("S_FALSE")
#pragma push_macro("E_FAIL")
#pragma push_macro("E_OUTOFMEMORY")
#undef S_OK
#undef S_FALSE
#undef E_FAIL
#undef E_OUTOFMEMORY
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
#pragma pop_macro("E_OUTOFMEMORY")
#pragma pop_macro("E_FAIL")
#pragma pop_macro("S_FALSE")
#pragma pop_macro("S_OK")
