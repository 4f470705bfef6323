/*
 * Shows what the system has registered about filters, as plain values that tests can compare.
 * FiltersInCategory lists a device category and MatchingFilters asks the filter mapper; both hand
 * their monikers to ReadAll, which copies each filter's properties out. The raw FilterData bytes
 * found there can then go to ParseFilterData, which has the mapper decode them into merit and
 * pins. COM must be initialised on the calling thread. The two listings return an empty list on
 * failure, so a caller cannot tell that from finding nothing.
 */
#include "mapper_view.h"

#include <wrl/client.h>

#include <algorithm>

namespace tarn::test {

// The mapper's coder of registration data; mingw-w64 does not declare it.
// Declared outside the anonymous namespace: an interface with internal
// linkage and no implementation here lets the compiler take every call
// through it for unreachable.
// {97F7C4D4-547B-4A5F-8332-536430AD2E4D}
constexpr IID IID_IAMFilterData = {0x97f7c4d4, 0x547b, 0x4a5f, {0x83, 0x32, 0x53, 0x64, 0x30, 0xad, 0x2e, 0x4d}};
// Calls go through the virtual table by position, so the order of these two methods after those of
// IUnknown, and their signatures, must stay as they are.
struct IAMFilterData : IUnknown {
    // *prgbRegFilter2 receives one CoTaskMemAlloc block that starts with a REGFILTER2 pointer.
    virtual HRESULT STDMETHODCALLTYPE ParseFilterData(BYTE* rgbFilterData, ULONG cb, BYTE** prgbRegFilter2) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFilterData(REGFILTER2* prf2, BYTE** prgbFilterData, ULONG* pcb) = 0;
};

namespace {

using Microsoft::WRL::ComPtr;

std::wstring ReadText(IPropertyBag* bag, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    // A BSTR may be null and stand for an empty string, hence the last check. A property that is
    // absent or of another type gives empty text.
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal) text = value.bstrVal;
    // Frees the string the bag allocated, which is why the text is copied out before.
    VariantClear(&value);
    return text;
}

std::vector<BYTE> ReadBytes(IPropertyBag* bag, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::vector<BYTE> bytes;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1) && value.parray) {
        BYTE* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(value.parray, reinterpret_cast<void**>(&data)))) {
            // Reads the array as one dimension of single bytes, so its element count is also its
            // size in bytes.
            bytes.assign(data, data + value.parray->rgsabound[0].cElements);
            SafeArrayUnaccessData(value.parray);
        }
    }
    VariantClear(&value);
    return bytes;
}

std::vector<MapperFilter> ReadAll(IEnumMoniker* monikers)
{
    std::vector<MapperFilter> filters;
    if (!monikers) return filters;
    for (;;) {
        // Declared inside the loop so that each pass starts with an empty pointer. GetAddressOf
        // does not release what is held, and a reused pointer would leak the previous moniker.
        ComPtr<IMoniker> moniker;
        if (monikers->Next(1, moniker.GetAddressOf(), nullptr) != S_OK) break;
        ComPtr<IPropertyBag> bag;
        // An entry whose properties cannot be opened is left out, and the listing goes on with the
        // next.
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
        MapperFilter filter;
        CLSIDFromString(ReadText(bag.Get(), L"CLSID").c_str(), &filter.clsid);
        filter.friendlyName = ReadText(bag.Get(), L"FriendlyName");
        filter.filterData = ReadBytes(bag.Get(), L"FilterData");
        filters.push_back(std::move(filter));
    }
    return filters;
}

}  // namespace

std::vector<MapperFilter> FiltersInCategory(const CLSID& category)
{
    ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices)))) {
        return {};
    }
    ComPtr<IEnumMoniker> monikers;
    // An empty category gives S_FALSE, which is a success code, and no enumerator. Comparing with
    // S_OK covers that case as well as real failures.
    if (devices->CreateClassEnumerator(category, monikers.GetAddressOf(), 0) != S_OK) return {};
    return ReadAll(monikers.Get());
}

// Lists filters of at least the given merit. With a type, a filter must have both an input and an
// output pin that match it; with null, pins are not looked at.
std::vector<MapperFilter> MatchingFilters(DWORD merit, const MapperPinType* type)
{
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)))) {
        return {};
    }
    // The mapper takes types as pairs of major and minor, so these two GUIDs count as one type.
    // Without a type the count passed is 0 and the array is not used.
    const GUID types[2] = {type ? type->major : GUID_NULL, type ? type->minor : GUID_NULL};
    const BOOL typed = type != nullptr;
    ComPtr<IEnumMoniker> monikers;
    // The first FALSE turns exact matching off, so filters registered with wildcard types are
    // found too.
    if (FAILED(mapper->EnumMatchingFilters(monikers.GetAddressOf(), 0, FALSE, merit, typed, typed ? 1 : 0, types,
                                           nullptr, nullptr, FALSE, typed, typed ? 1 : 0, types, nullptr, nullptr))) {
        return {};
    }
    return ReadAll(monikers.Get());
}

// Counts instead of only searching, so that a filter registered twice shows up as 2.
size_t CountOf(const std::vector<MapperFilter>& filters, const CLSID& clsid)
{
    return static_cast<size_t>(std::count_if(filters.begin(), filters.end(),
                                             [&](const MapperFilter& f) { return IsEqualCLSID(f.clsid, clsid); }));
}

const MapperFilter* Find(const std::vector<MapperFilter>& filters, const CLSID& clsid)
{
    const auto found = std::find_if(filters.begin(), filters.end(),
                                    [&](const MapperFilter& f) { return IsEqualCLSID(f.clsid, clsid); });
    // Points into the caller's vector, so it must not be used after that vector is changed or
    // destroyed.
    return found == filters.end() ? nullptr : &*found;
}

FilterData ParseFilterData(const std::vector<BYTE>& blob)
{
    FilterData result;
    ComPtr<IAMFilterData> coder;
    result.hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IAMFilterData,
                                 reinterpret_cast<void**>(coder.GetAddressOf()));
    if (FAILED(result.hr)) return result;
    // The parser takes a pointer to writable bytes, so it gets a copy and the caller's data stays
    // as it was.
    std::vector<BYTE> copy = blob;
    BYTE* parsed = nullptr;
    result.hr = coder->ParseFilterData(copy.data(), static_cast<ULONG>(copy.size()), &parsed);
    if (FAILED(result.hr) || !parsed) return result;

    // The returned block starts with a pointer to the structure, not with the structure itself,
    // hence the double indirection.
    const REGFILTER2* filter = *reinterpret_cast<REGFILTER2**>(parsed);
    result.merit = filter->dwMerit;
    // The mapper hands registration data back in the layout with pin flags.
    for (ULONG p = 0; filter->dwVersion == 2 && p < filter->cPins2; ++p) {
        const REGFILTERPINS2& pin = filter->rgPins2[p];
        MapperPin summary;
        summary.flags = pin.dwFlags;
        for (UINT t = 0; t < pin.nMediaTypes; ++t) {
            const REGPINTYPES& type = pin.lpMediaType[t];
            // Either type pointer may be null; it is then recorded as GUID_NULL.
            summary.types.push_back({type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                     type.clsMinorType ? *type.clsMinorType : GUID_NULL});
        }
        result.pins.push_back(std::move(summary));
    }
    // Another version lays its pins out differently, so the loop above does not touch them. The
    // result then has the merit, no pins and this error.
    if (filter->dwVersion != 2) result.hr = E_UNEXPECTED;
    // One call frees the whole block, the pins and types within it included, so everything needed
    // must have been copied into the result by now.
    CoTaskMemFree(parsed);
    return result;
}

}  // namespace tarn::test
