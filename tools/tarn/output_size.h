#pragma once

// The most an output can hold: WAV, AIFF and AU keep their sizes in 32 bits,
// and a file that outgrows them has sizes that wrap.

#include <cstdint>
#include <string>

#include "file_metadata.h"

// The largest file whose sizes fit in 32 bits (WAV's RIFF size, AIFF's FORM
// size, AU's data size), each of which counts less than the whole file.
inline constexpr std::uint64_t kLargest32BitFile = 0xFFFFFFFF;

// Whether a file of libsndfile's `format` keeps its sizes in 32 bits.
bool HasSizes32(int format);

// The bytes an output holds beyond its samples, at most: its headers and the
// metadata the input brings.
std::uint64_t HeaderAllowance(const FileMetadata& metadata);

// Why an output `name` (as messages name it) of libsndfile's `format` is
// refused when it would pass 4 GiB, with the types that hold it.
std::string SizeRefusal(const std::string& name, int format);

// Guards an output whose sizes are 32-bit as it grows (for an input of
// unknown length, whose size is known only as it is written): the samples
// that would take it past `largest` are refused before they are written.
class OutputSizeGuard {
public:
    // `name` is the output as messages name it.
    OutputSizeGuard(int format, const FileMetadata& metadata, const std::string& name,
                    std::uint64_t largest = kLargest32BitFile);

    // Before `bytes` more bytes of samples are written. Throws ToolError.
    void Add(std::uint64_t bytes);

private:
    std::string m_refusal;
    std::uint64_t m_room = 0;  // the bytes of samples the file may still take
    bool m_limited = false;
};
