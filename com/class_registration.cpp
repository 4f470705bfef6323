/*
 * Writes and removes the registry keys through which COM finds this module's classes, one class
 * key for each entry of g_Templates that has a class ID. Both directions build the key name with
 * the same formatter, so removal targets the key that registration wrote. Registry errors travel
 * as LONG codes and become HRESULTs on the way out, and a walk of the table stops at its first
 * failure. GetModulePath reads g_hInst, so it has to run after DllMain has set it.
 */
#include "class_registration.h"

#include <cwchar>

#include "factory.h"

namespace {

constexpr WCHAR CLASS_KEY_FORMAT[] = L"CLSID\\%ls";
constexpr WCHAR INPROC_SERVER_KEY[] = L"InprocServer32";
constexpr WCHAR THREADING_MODEL_VALUE[] = L"ThreadingModel";
// Creatable from any apartment with no proxy in between.
constexpr WCHAR THREADING_MODEL_BOTH[] = L"Both";

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its null.
constexpr int GUID_TEXT_CAPACITY = 39;
// The 6 is the length of CLSID and its backslash; with 38 characters of GUID text and the null the
// name takes 45.
constexpr size_t CLASS_KEY_CAPACITY = 6 + GUID_TEXT_CAPACITY;
// Registry key names hold at most 255 characters.
constexpr DWORD KEY_NAME_CAPACITY = 256;

// ERROR_SUCCESS maps to S_OK, so callers can pass a final error through untested; error 5 becomes
// 0x80070005.
HRESULT FromWin32(LONG error) { return HRESULT_FROM_WIN32(static_cast<unsigned long>(error)); }

// Owns one key handle and closes it on every way out of the scope. Receive hands out the raw slot
// without closing what is in it, so use it on an empty object only.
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

HRESULT FormatClassKeyName(const CLSID& clsid, WCHAR (&name)[CLASS_KEY_CAPACITY])
{
    WCHAR guidText[GUID_TEXT_CAPACITY];
    if (StringFromGUID2(clsid, guidText, GUID_TEXT_CAPACITY) == 0) return E_UNEXPECTED;
    if (std::swprintf(name, CLASS_KEY_CAPACITY, CLASS_KEY_FORMAT, guidText) < 0) return E_UNEXPECTED;
    return S_OK;
}

LONG SetStringValue(HKEY key, const WCHAR* valueName, const WCHAR* text)
{
    // REG_SZ sizes are in bytes with the null counted: "Both" takes 5 x 2 = 10.
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(WCHAR);
    return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(bytes));
}

LONG CreateKey(HKEY parent, const WCHAR* name, RegistryKey& key)
{
    // Opens the key if it already exists, so registering again overwrites the values.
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
        // The enclosing block closes this handle before RegDeleteKeyW runs; a key deleted while
        // open is only marked and lingers until its last handle closes.
        RegistryKey key;
        LONG error = RegOpenKeyExW(parent, name, 0, KEY_READ | DELETE, key.Receive());
        if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) return error;

        // Deleting a subkey renumbers the rest, so the first one is always
        // the next; every pass deletes it or fails.
        for (;;) {
            WCHAR child[KEY_NAME_CAPACITY];
            // Goes in as the capacity and comes back as the name's length, so it has to be reset
            // on each pass.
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

// Has to be asked first, since WriteClassKeys and DeleteClassKeys both dereference m_ClsID.
bool HasClass(const CFactoryTemplate& entry) { return entry.m_ClsID != nullptr; }

}  // namespace

HRESULT GetModulePath(WCHAR (&path)[MODULE_PATH_CAPACITY])
{
    const DWORD length = GetModuleFileNameW(g_hInst, path, MODULE_PATH_CAPACITY);
    if (length == 0) {
        const DWORD error = GetLastError();
        // A zero length with no recorded error still has to come back as a failure, as
        // ERROR_SUCCESS would turn into S_OK.
        return FromWin32(error != ERROR_SUCCESS ? static_cast<LONG>(error) : ERROR_INVALID_HANDLE);
    }
    // A path that fills the buffer was truncated, whatever the last error says.
    if (length >= MODULE_PATH_CAPACITY) return FromWin32(ERROR_INSUFFICIENT_BUFFER);
    return S_OK;
}

HRESULT RegisterClassKeys(const WCHAR* modulePath)
{
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!HasClass(g_Templates[i])) continue;
        const HRESULT hr = WriteClassKeys(g_Templates[i], modulePath);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT UnregisterClassKeys()
{
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!HasClass(g_Templates[i])) continue;
        const HRESULT hr = DeleteClassKeys(g_Templates[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
