#pragma once

// A whole file mapped read-only into memory, shared with other readers (the
// graph's own File Source reads the same file).

#include <windows.h>

#include <cstdint>
#include <string>

class MappedFile {
public:
    // Throws ToolError naming the file when it cannot be opened or mapped.
    explicit MappedFile(const std::wstring& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Null for an empty file.
    const std::uint8_t* Bytes() const { return m_view; }
    std::uint64_t Size() const { return m_size; }
    HANDLE Handle() const { return m_file; }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    HANDLE m_mapping = nullptr;
    const std::uint8_t* m_view = nullptr;
    std::uint64_t m_size = 0;
};
