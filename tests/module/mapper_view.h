// What the platform's filter mapper knows, read through its own interfaces:
// the filters of a category (the system device enumerator), the filters
// that match a query (IFilterMapper2::EnumMatchingFilters), and a filter's
// registration data decoded by the mapper itself (IAMFilterData).
//
//   auto filters = FiltersInCategory(CLSID_LegacyAmFilterCategory);
//   EXPECT_EQ(CountOf(filters, CLSID_Ctarn), 1u);
//   FilterData data = ParseFilterData(filters[i].filterData);
// COM must be initialised on the calling thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform.h"

namespace tarn::test {

struct MapperFilter {
    CLSID clsid = GUID_NULL;
    std::wstring friendlyName;
    std::vector<BYTE> filterData;
};

struct MapperPinType {
    GUID major = GUID_NULL;
    GUID minor = GUID_NULL;
};

struct MapperPin {
    DWORD flags = 0;  // REG_PINFLAG_B_*
    std::vector<MapperPinType> types;
};

struct FilterData {
    HRESULT hr = E_FAIL;
    DWORD merit = 0;
    std::vector<MapperPin> pins;
};

std::vector<MapperFilter> FiltersInCategory(const CLSID& category);
// Filters of at least `merit` with an input pin and an output pin that take
// the given type (GUID_NULL as a wildcard), or every filter when `type` is null.
std::vector<MapperFilter> MatchingFilters(DWORD merit, const MapperPinType* type);
size_t CountOf(const std::vector<MapperFilter>& filters, const CLSID& clsid);
const MapperFilter* Find(const std::vector<MapperFilter>& filters, const CLSID& clsid);
FilterData ParseFilterData(const std::vector<BYTE>& blob);

}  // namespace tarn::test
