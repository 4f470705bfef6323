/*
 * Reads, alters and restores registry keys for the registration tests, with paths relative to
 * HKEY_CLASSES_ROOT. The readers open a key through OpenKey, fetch raw bytes or names, and convert
 * them to text, numbers or a sorted dump of a whole tree. Other functions create keys that refuse
 * certain writes or accesses, so that registration meets real errors. KeyTakenAway removes a key
 * for the length of a scope, holding its contents under HKEY_CURRENT_USER until its destructor
 * puts them back.
 */
#include "registry_view.h"

#include <sddl.h>

#include <algorithm>
#include <cstdio>

namespace tarn::test {
namespace {

// Registry names are at most 255 characters; value data read here is small.
constexpr DWORD NAME_CAPACITY = 256;
constexpr DWORD DATA_CAPACITY = 4096;
// Read for anyone, nothing else, inherited from no parent.
constexpr wchar_t READ_ONLY_DACL[] = L"D:P(A;;KR;;;WD)";
// No entry: no access for anyone.
constexpr wchar_t SEALED_DACL[] = L"D:P";
// Applied by UnsealKey, so that a sealed key can be opened and deleted again.
constexpr wchar_t FULL_ACCESS_DACL[] = L"D:P(A;;KA;;;WD)";
constexpr wchar_t BACKUP_ROOT[] = L"Software\\TarnRegistrationTestBackup";
// Names the backups of keys taken away at the same time apart.
unsigned s_taken = 0;

// Owns one key handle and closes it at the end of scope. A key that is missing and one that denies
// the requested access both test as false.
class OpenKey {
public:
    OpenKey(HKEY root, const std::wstring& path, REGSAM access = KEY_READ)
    {
        if (RegOpenKeyExW(root, path.c_str(), 0, access, &m_key) != ERROR_SUCCESS) m_key = nullptr;
    }
    ~OpenKey()
    {
        if (m_key) RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    explicit operator bool() const { return m_key != nullptr; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A null valueName reads the key's default value. The result is empty when the key or the value is
// missing, or when the data exceeds DATA_CAPACITY.
std::optional<RawValue> ReadRaw(const std::wstring& path, const wchar_t* valueName)
{
    OpenKey key(HKEY_CLASSES_ROOT, path);
    if (!key) return std::nullopt;
    RawValue value;
    value.data.resize(DATA_CAPACITY);
    // Goes in as the buffer's capacity and comes back as the number of bytes stored, to which the
    // vector is then cut: 4 for a REG_DWORD.
    DWORD size = DATA_CAPACITY;
    if (RegQueryValueExW(key.Get(), valueName, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.data.resize(size);
    return value;
}

// Stored strings usually carry their terminating null, which is dropped here: "Both" is 10 bytes,
// giving 5 characters and then 4. The division discards an odd last byte.
std::wstring TextOf(const std::vector<BYTE>& data)
{
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
              reinterpret_cast<BYTE*>(text.data()));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

std::vector<std::wstring> EnumerateNames(const std::wstring& path, bool values)
{
    std::vector<std::wstring> names;
    OpenKey key(HKEY_CLASSES_ROOT, path);
    if (!key) return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[NAME_CAPACITY];
        // Set anew on each turn, because the call overwrites it with the length of the name found.
        // Left at a short name's length, it would make the next longer name fail and end the loop
        // early.
        DWORD length = NAME_CAPACITY;
        const LONG error = values ? RegEnumValueW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr)
                                  : RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // The normal end is ERROR_NO_MORE_ITEMS, but any other error also stops here and returns
        // the names found so far.
        if (error != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    // The registry promises no useful order, and sorting lets two lists or two DescribeTree dumps
    // be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Writes the key's path, its values, then each subkey in the same way, depth first. Strings are
// quoted and other types appear as hex in stored byte order: a REG_DWORD Merit of 0x00200000 gives
// "Merit type 4: 00002000".
void DescribeInto(const std::wstring& path, std::wstring& out)
{
    out += L"[" + path + L"]\n";
    for (const std::wstring& name : ValueNames(path)) {
        const std::optional<RawValue> value = ReadRaw(path, name.c_str());
        if (!value) continue;
        out += L"  " + name + L" type " + std::to_wstring(value->type) + L": ";
        if (value->type == REG_SZ) {
            out += L"\"" + TextOf(value->data) + L"\"";
        } else {
            for (BYTE byte : value->data) {
                wchar_t hex[4];
                std::swprintf(hex, 4, L"%02x", byte);
                out += hex;
            }
        }
        out += L"\n";
    }
    for (const std::wstring& child : SubkeyNames(path)) DescribeInto(path + L"\\" + child, out);
}

// Owns the descriptor that the conversion allocates, which must be released with LocalFree. Get
// returns null if the SDDL text could not be converted.
class SecurityDescriptor {
public:
    explicit SecurityDescriptor(const wchar_t* sddl)
    {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &m_descriptor, nullptr)) {
            m_descriptor = nullptr;
        }
    }
    ~SecurityDescriptor()
    {
        if (m_descriptor) LocalFree(m_descriptor);
    }
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    PSECURITY_DESCRIPTOR Get() const { return m_descriptor; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};

// Wine ignores a security descriptor given at creation; set on the key, it holds.
bool CreateKeyWithAccess(const std::wstring& path, const wchar_t* sddl)
{
    SecurityDescriptor descriptor(sddl);
    HKEY key = nullptr;
    // WRITE_DAC is the only right the next step needs. Missing parent keys are created along the
    // way.
    if (!descriptor.Get() || RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             WRITE_DAC, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // Replaces the access list alone and leaves the owner as it was, which UnsealKey depends on.
    const LONG error = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.Get());
    RegCloseKey(key);
    return error == ERROR_SUCCESS;
}

}  // namespace

std::wstring GuidText(const GUID& guid)
{
    // Braces, 32 hex digits and 4 hyphens make 38 characters, plus the terminating null.
    wchar_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

std::wstring ClassKeyPath(const CLSID& clsid) { return L"CLSID\\" + GuidText(clsid); }

// Tells whether the key can be opened for reading, so a sealed key counts as absent.
bool KeyExists(const std::wstring& path) { return static_cast<bool>(OpenKey(HKEY_CLASSES_ROOT, path)); }

// Other types, REG_EXPAND_SZ included, give no value, which stays distinct from a REG_SZ holding
// empty text.
std::optional<std::wstring> StringValue(const std::wstring& path, const wchar_t* valueName)
{
    const std::optional<RawValue> value = ReadRaw(path, valueName);
    if (!value || value->type != REG_SZ) return std::nullopt;
    return TextOf(value->data);
}

std::optional<DWORD> DwordValue(const std::wstring& path, const wchar_t* valueName)
{
    const std::optional<RawValue> value = ReadRaw(path, valueName);
    // The size check keeps the copy below within the four bytes of number.
    if (!value || value->type != REG_DWORD || value->data.size() != sizeof(DWORD)) return std::nullopt;
    DWORD number = 0;
    std::copy(value->data.begin(), value->data.end(), reinterpret_cast<BYTE*>(&number));
    return number;
}

std::optional<std::vector<BYTE>> BinaryValue(const std::wstring& path, const wchar_t* valueName)
{
    std::optional<RawValue> value = ReadRaw(path, valueName);
    if (!value || value->type != REG_BINARY) return std::nullopt;
    return std::move(value->data);
}

std::vector<std::wstring> ValueNames(const std::wstring& path) { return EnumerateNames(path, true); }

std::vector<std::wstring> SubkeyNames(const std::wstring& path) { return EnumerateNames(path, false); }

std::wstring DescribeTree(const std::wstring& path)
{
    std::wstring out;
    if (KeyExists(path)) DescribeInto(path, out);
    return out;
}

// Success is judged by the key being gone, not by either call's result, so a path that never
// existed also succeeds. The second call removes the key itself if the first left it.
bool DeleteTree(const std::wstring& path)
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    return !KeyExists(path);
}

// The key must not exist yet: an existing one would merely be opened, keeping its own kind, and
// still be reported as true. Creating a non-volatile subkey below a volatile key fails with
// ERROR_CHILD_MUST_BE_VOLATILE.
bool CreateVolatileKey(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_READ, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool CreateReadOnlyKey(const std::wstring& path) { return CreateKeyWithAccess(path, READ_ONLY_DACL); }

bool CreateSealedKey(const std::wstring& path) { return CreateKeyWithAccess(path, SEALED_DACL); }

bool UnsealKey(const std::wstring& path)
{
    SecurityDescriptor descriptor(FULL_ACCESS_DACL);
    // Asks for WRITE_DAC alone, since the sealed key's empty list grants nothing, while the owner
    // of an object may still change its access list.
    OpenKey key(HKEY_CLASSES_ROOT, path, WRITE_DAC);
    return descriptor.Get() && key &&
           RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, descriptor.Get()) == ERROR_SUCCESS;
}

// Creates all missing levels of the path, so one call can build a nested tree. A null valueName
// sets the default value.
bool WriteString(const std::wstring& path, const wchar_t* valueName, const std::wstring& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The size is in bytes and includes the terminating null: "x" is stored as 4 bytes.
    const LONG error = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return error == ERROR_SUCCESS;
}

KeyTakenAway::KeyTakenAway(std::wstring path)
    : m_path(std::move(path)), m_backup(std::wstring(BACKUP_ROOT) + L"\\" + std::to_wstring(++s_taken))
{
    OpenKey source(HKEY_CLASSES_ROOT, m_path);
    HKEY backup = nullptr;
    if (!source || RegCreateKeyExW(HKEY_CURRENT_USER, m_backup.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &backup, nullptr) != ERROR_SUCCESS) {
        return;
    }
    // The null subkey name means the whole contents of the source, values and subkeys alike.
    m_ok = RegCopyTreeW(source.Get(), nullptr, backup) == ERROR_SUCCESS;
    RegCloseKey(backup);
    // Deletes only after a complete copy, so a failed backup leaves the original key in place.
    m_ok = m_ok && DeleteTree(m_path);
}

// Recreates the key and copies the backup into it before deleting the backup. If no backup can be
// opened, nothing is created under HKEY_CLASSES_ROOT. Each object has its own numbered backup, so
// several can be alive at once.
KeyTakenAway::~KeyTakenAway()
{
    OpenKey backup(HKEY_CURRENT_USER, m_backup);
    HKEY restored = nullptr;
    if (backup && RegCreateKeyExW(HKEY_CLASSES_ROOT, m_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &restored, nullptr) == ERROR_SUCCESS) {
        RegCopyTreeW(backup.Get(), nullptr, restored);
        RegCloseKey(restored);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, m_backup.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, m_backup.c_str());
}

}  // namespace tarn::test
