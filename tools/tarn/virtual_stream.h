#pragma once

// A stream that libsndfile reads or writes through its virtual I/O: the
// callbacks land on the stream's own members.

#include <sndfile.h>

#include <string>

class VirtualStream {
public:
    VirtualStream(const VirtualStream&) = delete;
    VirtualStream& operator=(const VirtualStream&) = delete;

    // For sf_open_virtual, with UserData() as its user data.
    SF_VIRTUAL_IO* Io() { return &m_io; }
    void* UserData() { return this; }
    // Why reading or writing the descriptor failed (strerror's words), or empty.
    const std::string& Failure() const { return m_failure; }

protected:
    VirtualStream();
    ~VirtualStream() = default;

    virtual sf_count_t Length() = 0;
    // The new offset, or -1 where the stream cannot go.
    virtual sf_count_t Seek(sf_count_t offset, int whence) = 0;
    virtual sf_count_t Read(void* buffer, sf_count_t bytes) = 0;
    virtual sf_count_t Write(const void* buffer, sf_count_t bytes) = 0;
    virtual sf_count_t Tell() = 0;

    std::string m_failure;

private:
    SF_VIRTUAL_IO m_io;
};
