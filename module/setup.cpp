#include "setup.h"

#include <iterator>

#include "ivolumeboost.h"

namespace {

// The mapper's pin records take the names as non-const pointers but only read them.
constexpr WCHAR* MapperText(const WCHAR* text) { return const_cast<WCHAR*>(text); }

constexpr WCHAR INPUT_PIN_NAME[] = L"Input";
constexpr WCHAR OUTPUT_PIN_NAME[] = L"Output";

}  // namespace

// Any audio: the filter itself decides which formats it takes.
extern const AMOVIESETUP_MEDIATYPE g_PinMediaType = {&MEDIATYPE_Audio, &GUID_NULL};

extern const AMOVIESETUP_PIN g_PinSetup[] = {
    {MapperText(INPUT_PIN_NAME), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, OUTPUT_PIN_NAME, 1, &g_PinMediaType},
    {MapperText(OUTPUT_PIN_NAME), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, INPUT_PIN_NAME, 1, &g_PinMediaType},
};

// Never picked by automatic graph building: applications add the filter by
// its class identifier.
extern const AMOVIESETUP_FILTER g_FilterSetup = {&CLSID_Ctarn, TARN_FILTER_NAME, MERIT_DO_NOT_USE,
                                                 static_cast<UINT>(std::size(g_PinSetup)), g_PinSetup};
