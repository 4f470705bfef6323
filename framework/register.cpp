#include "register.h"

#include <cwchar>

#include "factory.h"

namespace {

// The mapper answers this when it holds no such filter (or no such key); that
// only means there was nothing to remove.
constexpr HRESULT MAPPER_NOT_FOUND = static_cast<HRESULT>(0x80070002);

constexpr WCHAR CLASS_KEY_FORMAT[] = L"CLSID\\%ls";
constexpr WCHAR INPROC_SERVER_KEY[] = L"InprocServer32";
constexpr WCHAR THREADING_MODEL_VALUE[] = L"ThreadingModel";
// Creatable from any apartment with no proxy in between.
constexpr WCHAR THREADING_MODEL_BOTH[] = L"Both";

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its null.
constexpr int GUID_TEXT_CAPACITY = 39;
constexpr size_t CLASS_KEY_CAPACITY = 6 + GUID_TEXT_CAPACITY;
// Registry key names hold at most 255 characters.
constexpr DWORD KEY_NAME_CAPACITY = 256;

HRESULT FromWin32(LONG error) { return HRESULT_FROM_WIN32(static_cast<unsigned long>(error)); }

HRESULT TolerateNotFound(HRESULT hr) { return hr == MAPPER_NOT_FOUND ? S_OK : hr; }

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (m_key) RegCloseKey(m_key);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY Get() const { return m_key; }
    HKEY* Receive() { return &m_key; }

private:
    HKEY m_key = nullptr;
};

// COM on this thread for one scope. Leaving it frees the libraries COM no
// longer needs, then balances the initialisation. A thread already in the
// multithreaded apartment refuses the initialisation (RPC_E_CHANGED_MODE)
// but can use COM as it is; only a successful one is balanced.
class ComScope {
public:
    ComScope() : m_hr(CoInitialize(nullptr)) {}
    ~ComScope()
    {
        CoFreeUnusedLibraries();
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_hr;
};

// The module's full path, refused rather than cut short.
HRESULT GetModulePath(WCHAR (&path)[MODULE_PATH_CAPACITY])
{
    const DWORD length = GetModuleFileNameW(g_hInst, path, MODULE_PATH_CAPACITY);
    if (length == 0) {
        const DWORD error = GetLastError();
        return FromWin32(error != ERROR_SUCCESS ? static_cast<LONG>(error) : ERROR_INVALID_HANDLE);
    }
    // A path that fills the buffer was truncated, whatever the last error says.
    if (length >= MODULE_PATH_CAPACITY) return FromWin32(ERROR_INSUFFICIENT_BUFFER);
    return S_OK;
}

HRESULT FormatClassKeyName(const CLSID& clsid, WCHAR (&name)[CLASS_KEY_CAPACITY])
{
    WCHAR guidText[GUID_TEXT_CAPACITY];
    if (StringFromGUID2(clsid, guidText, GUID_TEXT_CAPACITY) == 0) return E_UNEXPECTED;
    if (std::swprintf(name, CLASS_KEY_CAPACITY, CLASS_KEY_FORMAT, guidText) < 0) return E_UNEXPECTED;
    return S_OK;
}

LONG SetStringValue(HKEY key, const WCHAR* valueName, const WCHAR* text)
{
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(WCHAR);
    return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(bytes));
}

LONG CreateKey(HKEY parent, const WCHAR* name, RegistryKey& key)
{
    return RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.Receive(),
                           nullptr);
}

// HKCR\CLSID\{clsid} = name, with InprocServer32 = path and ThreadingModel.
HRESULT WriteClassKeys(const CFactoryTemplate& entry, const WCHAR* modulePath)
{
    WCHAR keyName[CLASS_KEY_CAPACITY];
    HRESULT hr = FormatClassKeyName(*entry.m_ClsID, keyName);
    if (FAILED(hr)) return hr;

    RegistryKey classKey;
    LONG error = CreateKey(HKEY_CLASSES_ROOT, keyName, classKey);
    if (error == ERROR_SUCCESS) error = SetStringValue(classKey.Get(), nullptr, entry.m_Name ? entry.m_Name : L"");
    if (error != ERROR_SUCCESS) return FromWin32(error);

    RegistryKey serverKey;
    error = CreateKey(classKey.Get(), INPROC_SERVER_KEY, serverKey);
    if (error == ERROR_SUCCESS) error = SetStringValue(serverKey.Get(), nullptr, modulePath);
    if (error == ERROR_SUCCESS) error = SetStringValue(serverKey.Get(), THREADING_MODEL_VALUE, THREADING_MODEL_BOTH);
    return FromWin32(error);
}

// Deletes parent\name and everything below it, each subkey's own subkeys
// before the subkey. A key that does not exist is already deleted.
LONG DeleteKeyTree(HKEY parent, const WCHAR* name)
{
    {
        RegistryKey key;
        LONG error = RegOpenKeyExW(parent, name, 0, KEY_READ | DELETE, key.Receive());
        if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) return error;

        // Deleting a subkey renumbers the rest, so the first one is always
        // the next; every pass deletes it or fails.
        for (;;) {
            WCHAR child[KEY_NAME_CAPACITY];
            DWORD childLength = KEY_NAME_CAPACITY;
            error = RegEnumKeyExW(key.Get(), 0, child, &childLength, nullptr, nullptr, nullptr, nullptr);
            if (error == ERROR_NO_MORE_ITEMS) break;
            if (error == ERROR_SUCCESS) error = DeleteKeyTree(key.Get(), child);
            if (error != ERROR_SUCCESS) return error;
        }
    }
    const LONG error = RegDeleteKeyW(parent, name);
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

HRESULT DeleteClassKeys(const CFactoryTemplate& entry)
{
    WCHAR keyName[CLASS_KEY_CAPACITY];
    const HRESULT hr = FormatClassKeyName(*entry.m_ClsID, keyName);
    if (FAILED(hr)) return hr;
    return FromWin32(DeleteKeyTree(HKEY_CLASSES_ROOT, keyName));
}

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

bool HasClass(const CFactoryTemplate& entry) { return entry.m_ClsID != nullptr; }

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
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!HasClass(g_Templates[i])) continue;
        const HRESULT hr = WriteClassKeys(g_Templates[i], modulePath);
        if (FAILED(hr)) return hr;
    }
    // Unregistering first leaves exactly one registration however often this runs.
    return ForEachFilterSetup(
        [](FilterMapper& mapper, const AMOVIESETUP_FILTER& setup) { return mapper.Reregister(setup); });
}

HRESULT UnregisterServer()
{
    // The class keys stay while the mapper may still name the filter.
    HRESULT hr = ForEachFilterSetup(
        [](FilterMapper& mapper, const AMOVIESETUP_FILTER& setup) { return mapper.Unregister(*setup.clsID); });
    if (FAILED(hr)) return hr;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!HasClass(g_Templates[i])) continue;
        hr = DeleteClassKeys(g_Templates[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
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
