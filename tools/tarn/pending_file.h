#pragma once

// Output written safely: into a temporary file beside the target, created
// exclusively, and renamed over the target only once complete and flushed.
// A run that fails (or is interrupted by a signal) removes its temporaries,
// so the target is either the old file, untouched, or the whole new one.

#include <sys/stat.h>

#include <string>

class PendingFile {
public:
    // Throws ToolError when the temporary cannot be created.
    explicit PendingFile(std::string target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int Fd() const { return m_fd; }
    const std::string& Target() const { return m_target; }

    // Flushes the file to disk, gives it the target's owner and group where
    // the user may, and its permissions (or those of a new file under the
    // umask), renames it over the target and flushes the
    // directory. With `replace` false the rename fails, atomically, when the
    // target exists. Throws ToolError; the temporary is then removed.
    void Commit(bool replace = true);

private:
    void Discard();

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    int m_slot = -1;  // in the signal handler's list
    bool m_committed = false;
};

// The file an output named `path` will replace: where a symbolic link leads
// (so that the link survives), else `path` itself.
std::string OutputTarget(const std::string& path);

// Whether two names lead to the same file: the same device and inode when
// both exist, else the same absolute path once links and dots are resolved.
bool SameFile(const std::string& a, const std::string& b);

// Whether the open file `fd` (standard input, say) is the file `path` names.
bool SameFile(int fd, const std::string& path);

// Throws ToolError when `target` exists but is not a regular file (a
// directory, a device...), which an output must never replace, or exists at
// all when `replace` is false, or is not the user's to write: read-only by
// its mode (no write bit at all, a rule root is held to as well) or refused
// to this user by the system.
void CheckReplaceable(const std::string& target, bool replace = true);
