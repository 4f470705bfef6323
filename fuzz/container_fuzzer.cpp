// Feeds the container check any bytes, as a whole file and as the head of a
// stream whose length is unknown, and holds it to what tarn relies on:
// - every problem is one line of printable text (garbage ids escaped);
// - a file the check passes is also passed as a stream's head, which sees
//   less and so may refuse less (but for RIFF and data sizes of 0);
// - frames the check promises fit in the file;
// - a file the check passes, whose frame count libsndfile confirms, is read
//   by libsndfile to its last promised frame: the check left no truncation
//   of an uncompressed file for the end of the run to find.

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "container_layout.h"
#include "fuzz_support.h"

namespace {

using fuzz::ExactBuffer;

constexpr sf_count_t kReadFrames = 1024;

struct Memory {
    const std::uint8_t* bytes;
    sf_count_t size;
    sf_count_t at = 0;
};

sf_count_t Length(void* user) { return static_cast<Memory*>(user)->size; }
sf_count_t Seek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<Memory*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->size;
    m->at = std::clamp<sf_count_t>(base + offset, 0, m->size);
    return m->at;
}
sf_count_t Read(void* buffer, sf_count_t count, void* user)
{
    auto* m = static_cast<Memory*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, m->size - m->at);
    std::memcpy(buffer, m->bytes + m->at, static_cast<std::size_t>(n));
    m->at += n;
    return n;
}
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<Memory*>(user)->at; }

bool Printable(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool Uncompressed(ContainerKind kind) { return kind != ContainerKind::Other && kind != ContainerKind::Flac; }

// Reads every frame libsndfile counts; false when it ends early or fails.
bool ReadsWhole(const ExactBuffer& file)
{
    Memory memory{file.data(), static_cast<sf_count_t>(file.size())};
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (sound == nullptr) return true;  // refused before any output
    bool whole = true;
    if (info.channels > 0 && info.channels <= 64) {
        std::vector<int> buffer(static_cast<std::size_t>(kReadFrames * info.channels));
        sf_count_t read = 0;
        for (sf_count_t n; (n = sf_readf_int(sound, buffer.data(), kReadFrames)) > 0;) read += n;
        whole = read == info.frames && sf_error(sound) == SF_ERR_NO_ERROR;
    }
    sf_close(sound);
    return whole;
}

std::int64_t LibraryFrames(const ExactBuffer& file)
{
    Memory memory{file.data(), static_cast<sf_count_t>(file.size())};
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (sound == nullptr) return -1;
    sf_close(sound);
    return info.frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ExactBuffer file(size);
    if (size > 0) std::memcpy(file.data(), data, size);
    const ByteSource source{[&file](std::uint64_t offset, void* buffer, std::size_t bytes) {
                                if (offset > file.size() || bytes > file.size() - offset) return false;
                                if (bytes > 0) std::memcpy(buffer, file.data() + offset, bytes);
                                return true;
                            },
                            file.size()};
    const ContainerLayout whole = InspectContainer(source);
    const ContainerLayout head = InspectStreamHead(file.data(), file.size());
    FUZZ_CHECK(Printable(whole.problem));
    FUZZ_CHECK(Printable(head.problem));
    FUZZ_CHECK(whole.kind == head.kind);
    if (!whole.problem.empty()) return 0;
    // Sizes of 0 are refused in a stream, which cannot show that no audio
    // follows them; a whole file can.
    FUZZ_CHECK(head.problem.empty() || head.problem.find("sizes are 0") != std::string::npos);
    if (whole.frames) {
        FUZZ_CHECK(*whole.frames >= 0);
        if (Uncompressed(whole.kind)) FUZZ_CHECK(static_cast<std::uint64_t>(*whole.frames) <= size);
    }
    // An accepted format has channels and a rate, and its samples lie in
    // the file.
    if (whole.waveFormat) FUZZ_CHECK(whole.waveFormat->channels != 0 && whole.waveFormat->sampleRate != 0);
    if (whole.audioOffset) FUZZ_CHECK(*whole.audioOffset <= size);
    if (whole.audioOffset && whole.audioBytes) FUZZ_CHECK(*whole.audioBytes <= size - *whole.audioOffset);
    if (whole.waveFormat && whole.frames)
        FUZZ_CHECK(static_cast<std::uint64_t>(*whole.frames) * whole.waveFormat->blockAlign <= size);
    if (Uncompressed(whole.kind) && FrameCountProblem(whole, LibraryFrames(file)).empty() && LibraryFrames(file) >= 0)
        FUZZ_CHECK(ReadsWhole(file));
    return 0;
}
