#include "container_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "riff.h"

namespace {

using riff::kChunkHeaderBytes;
constexpr std::uint64_t kContainerHeaderBytes = riff::kFileHeaderBytes;  // id, size, form type
constexpr std::uint16_t kExtensionBytes = 22;
// Format chunks carry a few dozen bytes; a larger one is kept only this far.
constexpr std::uint64_t kLargestKeptFormat = 1024;

// pread may return fewer bytes than asked for, so it is repeated until the request is complete; an
// error or the end of the file gives false. It leaves the descriptor's own position unchanged, so
// others reading from it are not disturbed.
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

// The fields are read from the bytes before those are moved into the result.
WaveFormatChunk ParseWaveFormat(std::vector<std::uint8_t> body)
{
    const riff::FormatFields fields = riff::ReadFormatFields(body.data(), body.size());
    // The tag alone does not make a chunk extensible; the extension must be long enough to hold
    // its fields.
    const bool extensible = fields.hasExtension && fields.extensionBytes >= kExtensionBytes;
    return {fields, extensible, std::move(body)};
}

// What is wrong with a format chunk for a sample stream, or nothing.
std::string FormatProblem(const WaveFormatChunk& f)
{
    if (f.blockAlign == 0) return riff::ZeroFrameProblem();
    const bool plainSamples = f.tag == riff::kTagPcm || f.tag == riff::kTagFloat || f.tag == riff::kTagExtensible;
    const unsigned expected = f.channels * ((f.bitsPerSample + 7u) / 8u);
    if (plainSamples && f.blockAlign != expected)
        return "corrupt: its format chunk gives frames of " + std::to_string(f.blockAlign) + " bytes for " +
               std::to_string(f.channels) + " channels of " + std::to_string(f.bitsPerSample) + " bits";
    return {};
}

// The checks of a WAVE file's format and data chunks; false, with the
// problem, when the file cannot be taken.
bool CheckWaveChunk(int fd, const riff::Chunk& chunk, ContainerLayout& layout, std::string& problem)
{
    if (std::memcmp(chunk.id, "fmt ", 4) == 0) {
        if (chunk.size < riff::kPcmFormatBytes) {
            problem = riff::ShortFormatProblem(chunk.size);
            return false;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(chunk.size, kLargestKeptFormat)));
        if (!ReadAt(fd, chunk.body, bytes.data(), bytes.size())) {
            problem = "unreadable";
            return false;
        }
        layout.waveFormat = ParseWaveFormat(std::move(bytes));
        layout.waveFormatOffset = chunk.body;
        problem = FormatProblem(*layout.waveFormat);
        return problem.empty();
    }
    if (std::memcmp(chunk.id, "data", 4) == 0 && layout.waveFormat &&
        chunk.size % layout.waveFormat->blockAlign != 0) {
        problem = riff::PartialFrameProblem(chunk.size, layout.waveFormat->blockAlign);
        return false;
    }
    return true;
}

// Walks the chunks of a RIFF (little-endian sizes) or FORM (big-endian)
// container and fills in `layout`. Only RIFF's WAVE chunks are read.
void WalkChunks(int fd, std::uint64_t fileSize, const std::uint8_t* header, bool riff, ContainerLayout& layout)
{
    const std::uint32_t declaredSize = riff ? riff::Le32(header + 4) : riff::Be32(header + 4);
    const std::uint64_t declaredEnd = kChunkHeaderBytes + declaredSize;
    // A missing pad byte after the last chunk loses nothing.
    if (declaredEnd > fileSize + 1) {
        layout.problem = "truncated: its header declares " + std::to_string(declaredEnd) + " bytes, the file holds " +
                         std::to_string(fileSize);
        return;
    }
    const std::uint64_t end = std::min(declaredEnd, fileSize);
    const riff::ChunkSource source{[fd](std::uint64_t offset, void* buffer, std::size_t bytes) {
                                       return ReadAt(fd, offset, buffer, bytes);
                                   },
                                   fileSize, riff ? riff::ByteOrder::Little : riff::ByteOrder::Big};
    layout.problem = riff::WalkChunks(source, end, [&](const riff::Chunk& chunk, std::string& problem) {
        if (chunk.body + chunk.size > end) {
            problem = "corrupt: its " + riff::ChunkName(chunk.id) + " chunk runs past the end the header declares";
            return false;
        }
        return !riff || CheckWaveChunk(fd, chunk, layout, problem);
    });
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
