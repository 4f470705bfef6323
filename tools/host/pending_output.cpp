#include "pending_output.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "tool_error.h"
#include "win_text.h"

namespace {

// WriteFile takes a 32-bit count: the data goes out in pieces of this size.
constexpr std::size_t kWritePieceBytes = std::size_t{1} << 26;
constexpr int kNameAttempts = 16;

// Temporaries that a console break removes before the process ends; whether
// an output was moved in place. Commit holds the lock while it moves one, so
// a break sees the target either untouched or whole.
std::mutex g_pendingLock;
std::vector<std::wstring> g_pending;
bool g_committed = false;
const char* g_program = "";

const char* BreakName(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return "Ctrl-C";
    case CTRL_BREAK_EVENT:
        return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
        return "the console's closing";
    case CTRL_LOGOFF_EVENT:
        return "the user's logoff";
    default:
        return "the system's shutdown";
    }
}

// On a thread of its own, while the others run on: the lock is the only one
// taken, and the line goes to the handle, past the C runtime's locks.
BOOL WINAPI EndOnBreak(DWORD event)
{
    std::lock_guard<std::mutex> lock(g_pendingLock);
    for (const std::wstring& path : g_pending) DeleteFileW(path.c_str());
    const std::string line = std::string(g_program) + ": interrupted by " + BreakName(event) +
                             (g_committed ? "\n" : "; the output was not written\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kExitInterrupted);
    return TRUE;
}

// Both with g_pendingLock held.
void Track(const std::wstring& path) { g_pending.push_back(path); }
void Untrack(const std::wstring& path)
{
    g_pending.erase(std::remove(g_pending.begin(), g_pending.end(), path), g_pending.end());
}

// A temporary is marked for deletion for as long as it is incomplete: the
// system removes it when its handle closes, however the process ends (a
// signal that Wine passes on as no console event, a crash, a kill).
bool SetDeleteOnClose(HANDLE file, bool deleteOnClose)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteOnClose ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

std::wstring DirectoryOf(const std::wstring& fullPath)
{
    // "C:\out\a.wav" gives "C:\out" and "C:\a.wav" gives "C:"; the constructor adds the backslash.
    const std::size_t slash = fullPath.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : fullPath.substr(0, slash);
}

std::wstring NameOf(const std::wstring& fullPath)
{
    const std::size_t slash = fullPath.find_last_of(L"\\/");
    return slash == std::wstring::npos ? fullPath : fullPath.substr(slash + 1);
}

}  // namespace

void EndRunOnConsoleBreak(const char* program)
{
    g_program = program;
    SetConsoleCtrlHandler(EndOnBreak, TRUE);
}

PendingOutput::PendingOutput(std::wstring target) : m_target(std::move(target))
{
    const std::wstring stem =
        DirectoryOf(m_target) + L"\\." + NameOf(m_target) + L".tarn-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    static LONG counter = 0;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
        const std::wstring candidate = stem + std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
        // Created and tracked under the lock, so that no break leaves it behind;
        // shared for deletion, so that a break can remove it while open.
        std::lock_guard<std::mutex> lock(g_pendingLock);
        m_file = CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file != INVALID_HANDLE_VALUE) {
            // Where marking fails, the removals on failure and break remain.
            SetDeleteOnClose(m_file, true);
            m_temporary = candidate;
            Track(m_temporary);
            return;
        }
        error = GetLastError();
    }
    throw ToolError("cannot create a file in " + Quoted(Utf8(DirectoryOf(m_target))) + " for " +
                    Quoted(Utf8(m_target)) + ": " + StatusMessage(HRESULT_FROM_WIN32(error)));
}

PendingOutput::~PendingOutput()
{
    if (!m_committed) Discard();
}

void PendingOutput::Discard()
{
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    if (!m_temporary.empty()) {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        DeleteFileW(m_temporary.c_str());
        Untrack(m_temporary);
        m_temporary.clear();
    }
}

void PendingOutput::Write(const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        // 150 MiB go out as 64, 64 and 22 MiB.
        const auto piece = static_cast<DWORD>(std::min(count, kWritePieceBytes));
        DWORD written = 0;
        if (!WriteFile(m_file, p, piece, &written, nullptr) || written != piece)
            throw ToolError("cannot write " + Quoted(Utf8(m_target)) + ": " + LastErrorMessage());
        p += piece;
        count -= piece;
    }
}

void PendingOutput::Commit()
{
    std::string failure;
    if (!FlushFileBuffers(m_file) || !SetDeleteOnClose(m_file, false))
        failure = "cannot write " + Quoted(Utf8(m_target)) + ": " + LastErrorMessage();
    const HANDLE file = std::exchange(m_file, INVALID_HANDLE_VALUE);
    if (!CloseHandle(file) && failure.empty())
        failure = "cannot write " + Quoted(Utf8(m_target)) + ": " + LastErrorMessage();
    if (failure.empty()) {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        if (MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            Untrack(m_temporary);
            g_committed = true;
            m_committed = true;
            return;
        }
        failure = "cannot replace " + Quoted(Utf8(m_target)) + ": " + LastErrorMessage();
    }
    Discard();
    throw ToolError(failure);
}

std::wstring FullPath(const std::wstring& path)
{
    // With no buffer the call returns the size including the terminator, and with one the length
    // without it: a 10-character path gives 11, then 10. A second result of 11 or more means that
    // the path did not fit.
    const DWORD units = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(units, L'\0');
    const DWORD written = units > 0 ? GetFullPathNameW(path.c_str(), units, full.data(), nullptr) : 0;
    if (written == 0 || written >= units)
        throw ToolError("cannot resolve " + Quoted(Utf8(path)) + ": " + LastErrorMessage());
    full.resize(written);
    return full;
}

bool IsSameFile(HANDLE file, const std::wstring& path)
{
    // Access 0 asks for no reading or writing, only for the file's identity, and
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened as well.
    const HANDLE other = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;  // no file there yet
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    // The volume's serial number and the file index together identify a file, whichever path led
    // to it.
    const bool same = GetFileInformationByHandle(file, &a) && GetFileInformationByHandle(other, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                      a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

void CheckReplaceable(const std::wstring& target)
{
    // A target that does not exist passes. INVALID_FILE_ATTRIBUTES has all bits set, the directory
    // bit too, so it must be ruled out first.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ToolError(Quoted(Utf8(target)) + " exists and is a directory");
}
