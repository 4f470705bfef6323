#include "register.h"

#include <cwchar>

#include "class_registration.h"
#include "factory.h"

namespace {

// The mapper answers this when it holds no such filter (or no such key); that
// only means there was nothing to remove.
constexpr HRESULT MAPPER_NOT_FOUND = static_cast<HRESULT>(0x80070002);

HRESULT TolerateNotFound(HRESULT hr) { return hr == MAPPER_NOT_FOUND ? S_OK : hr; }

// The platform's filter mapper: the newer interface where there is one, else
// the original. Every status it returns treats "not found" as success.
class FilterMapper {
public:
    FilterMapper() = default;
    ~FilterMapper()
    {
        if (m_pMapper2) m_pMapper2->Release();
        if (m_pMapper) m_pMapper->Release();
    }
    FilterMapper(const FilterMapper&) = delete;
    FilterMapper& operator=(const FilterMapper&) = delete;

    HRESULT Create()
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                      reinterpret_cast<void**>(&m_pMapper2));
        if (SUCCEEDED(hr)) return hr;
        m_pMapper2 = nullptr;
        hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              reinterpret_cast<void**>(&m_pMapper));
        if (FAILED(hr)) m_pMapper = nullptr;
        return hr;
    }

    HRESULT Unregister(const CLSID& clsid)
    {
        const HRESULT hr = m_pMapper2 ? m_pMapper2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, clsid)
                                      : m_pMapper->UnregisterFilter(clsid);
        return TolerateNotFound(hr);
    }

    HRESULT Register(const AMOVIESETUP_FILTER& setup)
    {
        return m_pMapper2 ? RegisterWithMapper2(setup) : RegisterWithMapper(setup);
    }

    HRESULT Reregister(const AMOVIESETUP_FILTER& setup)
    {
        const HRESULT hr = Unregister(*setup.clsID);
        return SUCCEEDED(hr) ? Register(setup) : hr;
    }

private:
    HRESULT RegisterWithMapper2(const AMOVIESETUP_FILTER& setup)
    {
        REGFILTER2 filter{};
        filter.dwVersion = 1;
        filter.dwMerit = setup.dwMerit;
        filter.cPins = setup.nPins;
        filter.rgPins = setup.lpPin;
        return TolerateNotFound(m_pMapper2->RegisterFilter(*setup.clsID, setup.strName, nullptr,
                                                           &CLSID_LegacyAmFilterCategory, nullptr, &filter));
    }

    HRESULT RegisterWithMapper(const AMOVIESETUP_FILTER& setup)
    {
        const CLSID& clsid = *setup.clsID;
        HRESULT hr = TolerateNotFound(m_pMapper->RegisterFilter(clsid, setup.strName, setup.dwMerit));
        for (UINT p = 0; SUCCEEDED(hr) && p < setup.nPins; ++p) {
            const AMOVIESETUP_PIN& pin = setup.lpPin[p];
            hr = TolerateNotFound(m_pMapper->RegisterPin(clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero,
                                                         pin.bMany, OrNull(pin.clsConnectsToFilter),
                                                         pin.strConnectsToPin));
            for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
                const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
                hr = TolerateNotFound(m_pMapper->RegisterPinType(clsid, pin.strName, OrNull(type.clsMajorType),
                                                                 OrNull(type.clsMinorType)));
            }
        }
        return hr;
    }

    static const GUID& OrNull(const GUID* guid) { return guid ? *guid : GUID_NULL; }

    IFilterMapper2* m_pMapper2 = nullptr;
    IFilterMapper* m_pMapper = nullptr;
};

bool HasFilterSetup(const CFactoryTemplate& entry)
{
    return entry.m_pAMovieSetup_Filter != nullptr && entry.m_pAMovieSetup_Filter->clsID != nullptr;
}

// Calls step(mapper, setup) for every entry with setup data, in table order,
// until one fails; COM and the mapper are held for the loop's length.
template <typename Step>
HRESULT ForEachFilterSetup(Step step)
{
    // Declared first, so the mapper is released before COM goes.
    ComScope com;
    FilterMapper mapper;
    HRESULT hr = mapper.Create();
    if (FAILED(hr)) return hr;
    hr = S_OK;
    for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) {
        if (HasFilterSetup(g_Templates[i])) hr = step(mapper, *g_Templates[i].m_pAMovieSetup_Filter);
    }
    return hr;
}

HRESULT RegisterServer(const WCHAR* modulePath)
{
    const HRESULT hr = RegisterClassKeys(modulePath);
    if (FAILED(hr)) return hr;
    // Unregistering first leaves exactly one registration however often this runs.
    return ForEachFilterSetup(
        [](FilterMapper& mapper, const AMOVIESETUP_FILTER& setup) { return mapper.Reregister(setup); });
}

HRESULT UnregisterServer()
{
    // The class keys stay while the mapper may still name the filter.
    const HRESULT hr = ForEachFilterSetup(
        [](FilterMapper& mapper, const AMOVIESETUP_FILTER& setup) { return mapper.Unregister(*setup.clsID); });
    return SUCCEEDED(hr) ? UnregisterClassKeys() : hr;
}

}  // namespace

HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER& setup)
{
    if (!setup.clsID) return E_POINTER;
    FilterMapper mapper;
    const HRESULT hr = mapper.Create();
    return SUCCEEDED(hr) ? mapper.Reregister(setup) : hr;
}

HRESULT UnregisterFilterSetup(const AMOVIESETUP_FILTER& setup)
{
    if (!setup.clsID) return E_POINTER;
    FilterMapper mapper;
    const HRESULT hr = mapper.Create();
    return SUCCEEDED(hr) ? mapper.Unregister(*setup.clsID) : hr;
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    WCHAR modulePath[MODULE_PATH_CAPACITY];
    const HRESULT hr = GetModulePath(modulePath);
    if (FAILED(hr)) return hr;
    return bRegister ? RegisterServer(modulePath) : UnregisterServer();
}
