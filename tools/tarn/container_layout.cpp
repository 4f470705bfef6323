#include "container_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "riff.h"

namespace {

using riff::ChunkName;
using riff::kChunkHeaderBytes;
using riff::kTagExtensible;
using riff::kTagFloat;
using riff::kTagPcm;
using riff::Le16;
using riff::Le32;
constexpr std::uint64_t kContainerHeaderBytes = riff::kFileHeaderBytes;  // id, size, form type
constexpr std::uint64_t kWaveFormatBytes = riff::kPcmFormatBytes;       // the PCM fields
constexpr std::uint64_t kExtensibleFormatBytes = riff::kExtensibleBytes;
constexpr std::uint16_t kExtensionBytes = 22;
// Format chunks carry a few dozen bytes; a larger one is kept only this far.
constexpr std::uint64_t kLargestKeptFormat = 1024;

bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t bytes)
{
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (bytes > 0) {
        const ssize_t n = pread(fd, p, bytes, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}


WaveFormatChunk ParseWaveFormat(std::vector<std::uint8_t> body, std::uint64_t declared)
{
    WaveFormatChunk f;
    const std::uint8_t* p = body.data();
    f.formatTag = Le16(p);
    f.channels = Le16(p + 2);
    f.sampleRate = Le32(p + 4);
    f.blockAlign = Le16(p + 12);
    f.bitsPerSample = Le16(p + 14);
    if (f.formatTag == kTagExtensible && declared >= kExtensibleFormatBytes && body.size() >= kExtensibleFormatBytes &&
        Le16(p + 16) >= kExtensionBytes) {
        f.extensible = true;
        f.channelMask = Le32(p + 20);
    }
    f.body = std::move(body);
    return f;
}

// What is wrong with a format chunk for a sample stream, or nothing.
std::string FormatProblem(const WaveFormatChunk& f)
{
    if (f.blockAlign == 0) return "corrupt: its format chunk gives frames of 0 bytes";
    const bool plainSamples = f.formatTag == kTagPcm || f.formatTag == kTagFloat || f.formatTag == kTagExtensible;
    const unsigned expected = f.channels * ((f.bitsPerSample + 7u) / 8u);
    if (plainSamples && f.blockAlign != expected)
        return "corrupt: its format chunk gives frames of " + std::to_string(f.blockAlign) + " bytes for " +
               std::to_string(f.channels) + " channels of " + std::to_string(f.bitsPerSample) + " bits";
    return {};
}

// Walks the chunks of a RIFF (little-endian sizes) or FORM (big-endian)
// container and fills in `layout`. Only RIFF's WAVE chunks are read.
void WalkChunks(int fd, std::uint64_t fileSize, const std::uint8_t* header, bool riff, ContainerLayout& layout)
{
    const std::uint32_t declaredSize = riff ? Le32(header + 4) : Be32(header + 4);
    const std::uint64_t declaredEnd = kChunkHeaderBytes + declaredSize;
    // A missing pad byte after the last chunk loses nothing.
    if (declaredEnd > fileSize + 1) {
        layout.problem = "truncated: its header declares " + std::to_string(declaredEnd) + " bytes, the file holds " +
                         std::to_string(fileSize);
        return;
    }
    const std::uint64_t end = std::min(declaredEnd, fileSize);
    for (std::uint64_t pos = kContainerHeaderBytes; pos + kChunkHeaderBytes <= end;) {
        std::uint8_t chunk[kChunkHeaderBytes];
        if (!ReadAt(fd, pos, chunk, sizeof chunk)) {
            layout.problem = "unreadable";
            return;
        }
        const std::uint64_t size = riff ? Le32(chunk + 4) : Be32(chunk + 4);
        const std::uint64_t body = pos + kChunkHeaderBytes;
        if (body + size > fileSize) {
            layout.problem = "truncated: its " + ChunkName(chunk) + " chunk declares " + std::to_string(size) +
                             " bytes, only " + std::to_string(fileSize - body) + " follow";
            return;
        }
        if (body + size > end) {
            layout.problem = "corrupt: its " + ChunkName(chunk) + " chunk runs past the end the header declares";
            return;
        }
        if (riff && std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < kWaveFormatBytes) {
                layout.problem = "corrupt: its format chunk holds " + std::to_string(size) + " bytes";
                return;
            }
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size, kLargestKeptFormat)));
            if (!ReadAt(fd, body, bytes.data(), bytes.size())) {
                layout.problem = "unreadable";
                return;
            }
            layout.waveFormat = ParseWaveFormat(std::move(bytes), size);
            layout.waveFormatOffset = body;
            layout.problem = FormatProblem(*layout.waveFormat);
            if (!layout.problem.empty()) return;
        }
        if (riff && std::memcmp(chunk, "data", 4) == 0 && layout.waveFormat &&
            size % layout.waveFormat->blockAlign != 0) {
            layout.problem = "corrupt: its data chunk holds " + std::to_string(size) +
                             " bytes, not a whole number of " + std::to_string(layout.waveFormat->blockAlign) +
                             "-byte frames";
            return;
        }
        pos = body + size + (size & 1);  // chunks are padded to even lengths
    }
}

}  // namespace

ContainerLayout InspectContainer(int fd)
{
    ContainerLayout layout;
    struct stat st {};
    std::uint8_t header[kContainerHeaderBytes];
    if (fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < kContainerHeaderBytes ||
        !ReadAt(fd, 0, header, sizeof header))
        return layout;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    if (std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0) {
        layout.kind = ContainerKind::Wave;
        WalkChunks(fd, fileSize, header, true, layout);
    } else if (std::memcmp(header, "FORM", 4) == 0 &&
               (std::memcmp(header + 8, "AIFF", 4) == 0 || std::memcmp(header + 8, "AIFC", 4) == 0)) {
        layout.kind = ContainerKind::Aiff;
        WalkChunks(fd, fileSize, header, false, layout);
    }
    return layout;
}
