/*
 * Opens a file, reads its size and maps all of it for reading. A constructor that throws runs no
 * destructor of its own class, so each failure closes by hand what was opened before it.
 */
#include "mapped_file.h"

#include "tool_error.h"
#include "win_text.h"

MappedFile::MappedFile(const std::wstring& path)
{
    const std::string name = Quoted(Utf8(path));
    // CreateFileW would report a directory only as access denied, so it is recognised first.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ToolError(name + " is a directory");
    // Without FILE_SHARE_WRITE nobody else can open the file for writing while this handle is
    // open.
    m_file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) throw ToolError("cannot open " + name + ": " + LastErrorMessage());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(m_file, &info)) {
        // Fetched before CloseHandle, which may replace the last error.
        const std::string reason = LastErrorMessage();
        CloseHandle(m_file);
        throw ToolError("cannot read " + name + ": " + reason);
    }
    // A high part of 1 and a low part of 5 make 4,294,967,301 bytes.
    m_size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (m_size == 0) return;  // nothing to map, and the system refuses to map it
    m_mapping = CreateFileMappingW(m_file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (m_mapping != nullptr)
        m_view = static_cast<const std::uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, 0));
    if (m_view == nullptr) {
        const std::string reason = LastErrorMessage();
        if (m_mapping != nullptr) CloseHandle(m_mapping);
        CloseHandle(m_file);
        throw ToolError("cannot read " + name + ": " + reason);
    }
}

MappedFile::~MappedFile()
{
    if (m_view != nullptr) UnmapViewOfFile(m_view);
    if (m_mapping != nullptr) CloseHandle(m_mapping);
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}
