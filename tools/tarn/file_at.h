#pragma once

// Reading and writing a regular file at an offset (pread, pwrite): the
// file's own offset, which libsndfile may be using, is not moved.

#include <cstddef>
#include <cstdint>

// All `bytes` from `offset`, or false (the file ended first, or errno says
// why).
bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t bytes);

// All `size` bytes at `offset`, or false with errno saying why (ENOSPC when
// the file takes no more).
bool WriteAt(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);
