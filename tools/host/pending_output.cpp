/*
 * Builds an output file under a temporary name beside its target and moves it into place when
 * complete. The constructor creates the temporary, Write appends to it and Commit flushes, closes
 * and moves it; without a successful Commit the destructor deletes it. The list of pending paths
 * lets a console break remove temporaries whose destructors will not run.
 */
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

// Temporaries that a console break removes before the process ends.
std::mutex g_pendingLock;
std::vector<std::wstring> g_pending;

BOOL WINAPI RemovePendingOnBreak(DWORD)
{
    // Windows calls the handler on a thread of its own, so the list needs the lock.
    std::lock_guard<std::mutex> lock(g_pendingLock);
    for (const std::wstring& path : g_pending) DeleteFileW(path.c_str());
    return FALSE;  // the default handler ends the process
}

void Track(const std::wstring& path)
{
    // A static local is initialised once, so the handler is installed a single time however many
    // files are tracked.
    static const bool installed = SetConsoleCtrlHandler(RemovePendingOnBreak, TRUE) != FALSE;
    (void)installed;
    std::lock_guard<std::mutex> lock(g_pendingLock);
    g_pending.push_back(path);
}

void Untrack(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(g_pendingLock);
    g_pending.erase(std::remove(g_pending.begin(), g_pending.end(), path), g_pending.end());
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

PendingOutput::PendingOutput(std::wstring target) : m_target(std::move(target))
{
    // For C:\out\a.wav in process 1234 the first name is C:\out\.a.wav.tarn-1234-1.tmp. The shared
    // directory matters: MoveFileExW, as Commit calls it, does not move a file to another volume.
    const std::wstring stem =
        DirectoryOf(m_target) + L"\\." + NameOf(m_target) + L".tarn-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    static LONG counter = 0;
    DWORD error = ERROR_FILE_EXISTS;
    // `error` starts as ERROR_FILE_EXISTS to let the loop begin. CREATE_NEW never opens an
    // existing file, so a taken name leads to the next number; another error ends the loop, since
    // a new name would not cure it.
    for (int attempt = 0; attempt < kNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
        const std::wstring candidate = stem + std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
        // Shared for deletion, so that a console break can remove it while open.
        m_file = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file != INVALID_HANDLE_VALUE) {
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

// May run twice, from a failed Commit and again from the destructor: the cleared handle and name
// make the second run do nothing.
void PendingOutput::Discard()
{
    // Closed before the deletion, because an open handle could keep the name in the directory.
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    if (!m_temporary.empty()) {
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
    // The first failure is kept, not thrown at once, so the handle is closed in every case and
    // later errors do not hide the cause.
    std::string failure;
    if (!FlushFileBuffers(m_file)) failure = "cannot write " + Quoted(Utf8(m_target)) + ": " + LastErrorMessage();
    // Clears the member before closing, so Discard cannot close the same handle again.
    const HANDLE file = std::exchange(m_file, INVALID_HANDLE_VALUE);
    if (!CloseHandle(file) && failure.empty())
        failure = "cannot write " + Quoted(Utf8(m_target)) + ": " + LastErrorMessage();
    if (failure.empty() &&
        !MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failure = "cannot replace " + Quoted(Utf8(m_target)) + ": " + LastErrorMessage();
    if (!failure.empty()) {
        Discard();
        throw ToolError(failure);
    }
    // The temporary name is gone after the move, so the break handler need not look for it.
    Untrack(m_temporary);
    m_committed = true;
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
