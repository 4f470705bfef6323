#include "pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "tool_error.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // before the umask, as for any new file
constexpr int kMaxPending = 256;       // a batch holds an output (and a plot) per worker
constexpr std::size_t kMaxPathBytes = 4096;
constexpr const char* kTemporaryInfix = ".tarn-";
constexpr const char* kTemporaryPattern = "XXXXXX";

// Temporaries the signal handler removes. A slot is claimed before its
// temporary is created, by a thread whose cleaned signals wait meanwhile;
// the handler, on whichever other thread it runs, waits for a creation to
// end, and removes the temporaries in use: none is created unseen.
enum SlotState : int { kSlotFree, kSlotCreating, kSlotInUse };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' states");
struct PendingSlot {
    char path[kMaxPathBytes];
    std::atomic<int> state;
};
PendingSlot g_pending[kMaxPending];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemovePendingAndDie(int signal)
{
    for (PendingSlot& slot : g_pending) {
        while (slot.state.load() == kSlotCreating) {}
        if (slot.state.load() == kSlotInUse) unlink(slot.path);
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void InstallHandlerOnce()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int s : kCleanedSignals) {
            struct sigaction action {};
            action.sa_handler = RemovePendingAndDie;
            sigemptyset(&action.sa_mask);
            sigaction(s, &action, nullptr);
        }
    });
}

// A slot for a temporary of `pathBytes` bytes about to be created, or -1.
int Claim(std::size_t pathBytes)
{
    if (pathBytes >= kMaxPathBytes) return -1;
    for (int i = 0; i < kMaxPending; ++i) {
        int expected = kSlotFree;
        if (g_pending[i].state.compare_exchange_strong(expected, kSlotCreating)) return i;
    }
    return -1;
}

void Publish(int slot, const std::string& path)
{
    if (slot < 0) return;
    std::memcpy(g_pending[slot].path, path.c_str(), path.size() + 1);
    g_pending[slot].state.store(kSlotInUse);
}

void Unregister(int slot)
{
    if (slot >= 0) g_pending[slot].state.store(kSlotFree);
}

std::string DirectoryOf(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// The umask can only be read by setting it; it is read once, so that no
// other thread ever creates a file under the momentary 0.
mode_t NewFileMode()
{
    static const mode_t mask = [] {
        const mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return kNewFileMode & ~mask;
}

void SyncDirectory(const std::string& directory)
{
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // the rename is done; a failure here loses nothing of it
    close(fd);
}

}  // namespace

PendingFile::PendingFile(std::string target) : m_target(std::move(target))
{
    InstallHandlerOnce();
    const std::string directory = DirectoryOf(m_target);
    const std::string name = std::filesystem::path(m_target).filename().string();
    std::string pattern = directory + "/." + name + kTemporaryInfix + kTemporaryPattern;
    // Signals wait while the file is created and listed, so that none can
    // come between the two and leave the file behind.
    sigset_t cleaned;
    sigset_t previous;
    sigemptyset(&cleaned);
    for (int s : kCleanedSignals) sigaddset(&cleaned, s);
    sigprocmask(SIG_BLOCK, &cleaned, &previous);
    m_slot = Claim(pattern.size());
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    const int error = errno;
    if (m_fd >= 0) {
        m_temporary = pattern;
        Publish(m_slot, m_temporary);
    } else {
        Unregister(m_slot);
        m_slot = -1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (m_fd < 0)
        throw ToolError("cannot create a file in " + Quoted(directory) + " for " + Quoted(m_target) + ": " +
                        SystemMessage(error));
}

PendingFile::~PendingFile()
{
    if (!m_committed) Discard();
}

void PendingFile::Discard()
{
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
    Unregister(m_slot);
    m_slot = -1;
}

void PendingFile::Commit(bool replace)
{
    struct stat existing {};
    const bool replacing = stat(m_target.c_str(), &existing) == 0;
    // Before the mode, which a change of owner would strip of its set-id
    // bits; a user who may not give the file away keeps it as their own.
    if (replacing && fchown(m_fd, existing.st_uid, existing.st_gid) != 0) {}
    const mode_t mode = replacing ? (existing.st_mode & 07777) : NewFileMode();
    if (fchmod(m_fd, mode) != 0 || fsync(m_fd) != 0) {
        const int error = errno;
        Discard();
        throw ToolError("cannot write " + Quoted(m_target) + ": " + SystemMessage(error));
    }
    if (close(m_fd) != 0) {
        const int error = errno;
        m_fd = -1;
        Discard();
        throw ToolError("cannot write " + Quoted(m_target) + ": " + SystemMessage(error));
    }
    m_fd = -1;
    const int renamed = replace
                            ? rename(m_temporary.c_str(), m_target.c_str())
                            : renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) {
        const int error = errno;
        Discard();
        if (error == EEXIST) throw ToolError(Quoted(m_target) + " exists (--no-clobber): it is left as it was");
        throw ToolError("cannot replace " + Quoted(m_target) + ": " + SystemMessage(error));
    }
    m_committed = true;
    Unregister(m_slot);
    m_slot = -1;
    SyncDirectory(DirectoryOf(m_target));
}

std::string OutputTarget(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved.string();
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea;
    std::error_code eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

void CheckReplaceable(const std::string& target, bool replace)
{
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return;  // a new file
    if (!replace) throw ToolError(Quoted(target) + " exists (--no-clobber): it is left as it was");
    if (stat(target.c_str(), &st) != 0) return;
    if (!S_ISREG(st.st_mode)) throw ToolError(Quoted(target) + " exists and is not a regular file");
    constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
    const bool readOnly = (st.st_mode & kAnyWrite) == 0;
    if (readOnly || access(target.c_str(), W_OK) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw ToolError(Quoted(target) + (readOnly ? " is read-only" : " may not be written by you") + " (mode " +
                        mode + "): it is left as it was");
    }
}

bool SameFile(int fd, const std::string& path)
{
    struct stat open {};
    struct stat named {};
    return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}
