/*
 * Builds metadata chunks as bytes in memory, then appends them to a finished file and brings its
 * size field up to date. MissingMetadataChunks picks the builders by container. Each of them fills
 * a ChunkBuilder with a chunk's body and wraps it with a second one, because a chunk's size stands
 * before its body. AddMissingMetadataChunks refuses a file that would grow too large before it
 * writes anything, then writes the chunks first and the size last.
 */
#include "metadata_chunks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_at.h"
#include "output_size.h"
#include "riff.h"
#include "tool_error.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The chunk layout of the two families: RIFF (little-endian) and FORM (AIFF,
// big-endian).
class ChunkBuilder {
public:
    explicit ChunkBuilder(riff::ByteOrder order) : m_order(order) {}

    void Id(const char* id) { m_bytes.insert(m_bytes.end(), id, id + 4); }
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v) { Put(v, 2); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void Text(const std::string& text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }

    // `body` as a chunk, padded to an even length.
    void Chunk(const char* id, const Bytes& body)
    {
        Id(id);
        // The size leaves out the pad byte: a body of 5 bytes is stored with size 5 and takes 4 +
        // 4 + 5 + 1 = 14 bytes.
        U32(static_cast<std::uint32_t>(body.size()));
        m_bytes.insert(m_bytes.end(), body.begin(), body.end());
        if (body.size() % 2 != 0) U8(0);
    }

    const Bytes& Get() const { return m_bytes; }

private:
    // Writes the low `bytes` bytes of v: 0x0102 as two bytes is 01 02 in big-endian order and 02
    // 01 in little-endian order.
    void Put(std::uint32_t v, int bytes)
    {
        for (int b = 0; b < bytes; ++b)
            m_bytes.push_back(
                static_cast<std::uint8_t>(v >> (8 * (m_order == riff::ByteOrder::Big ? bytes - 1 - b : b))));
    }

    riff::ByteOrder m_order;
    Bytes m_bytes;
};

// A name that fills its array has no terminator, so the length is bounded by the array.
std::string CueName(const SF_CUE_POINT& cue) { return std::string(cue.name, strnlen(cue.name, sizeof cue.name)); }

// A count, then 24 bytes for each point: two cue points make a body of 4 + 48 = 52 bytes and a
// chunk of 60.
Bytes CueChunk(const FileMetadata& metadata)
{
    ChunkBuilder body(riff::ByteOrder::Little);
    body.U32(static_cast<std::uint32_t>(metadata.cues.size()));
    for (const SF_CUE_POINT& cue : metadata.cues) {
        body.U32(static_cast<std::uint32_t>(cue.indx));
        body.U32(cue.position);
        body.U32(static_cast<std::uint32_t>(cue.fcc_chunk));
        body.U32(static_cast<std::uint32_t>(cue.chunk_start));
        body.U32(static_cast<std::uint32_t>(cue.block_start));
        body.U32(cue.sample_offset);
    }
    ChunkBuilder chunk(riff::ByteOrder::Little);
    chunk.Chunk("cue ", body.Get());
    return chunk.Get();
}

// The associated data list: a label for each named cue point.
Bytes LabelList(const FileMetadata& metadata)
{
    ChunkBuilder list(riff::ByteOrder::Little);
    list.Id("adtl");
    for (const SF_CUE_POINT& cue : metadata.cues) {
        const std::string name = CueName(cue);
        if (name.empty()) continue;
        ChunkBuilder label(riff::ByteOrder::Little);
        // The same number as the point's first field in the cue chunk: it ties the label to its
        // point.
        label.U32(static_cast<std::uint32_t>(cue.indx));
        label.Text(name);
        // The terminating zero counts in the label's size: "Hi" makes 4 + 2 + 1 = 7 bytes, which
        // Chunk then pads.
        label.U8(0);
        list.Chunk("labl", label.Get());
    }
    ChunkBuilder chunk(riff::ByteOrder::Little);
    chunk.Chunk("LIST", list.Get());
    return chunk.Get();
}

// AIFF's loop modes.
constexpr std::uint16_t kAiffNoLoop = 0;
constexpr std::uint16_t kAiffForward = 1;
constexpr std::uint16_t kAiffForwardBackward = 2;
constexpr std::size_t kLargestPascalString = 255;

// AIFF has no backward loop, so SF_LOOP_BACKWARD falls to the default and is written as no loop.
std::uint16_t AiffLoopMode(int mode)
{
    switch (mode) {
    case SF_LOOP_FORWARD:
        return kAiffForward;
    case SF_LOOP_ALTERNATING:
        return kAiffForwardBackward;
    default:
        return kAiffNoLoop;
    }
}

void Marker(ChunkBuilder& markers, std::uint16_t id, std::uint32_t position, const std::string& name)
{
    markers.U16(id);
    markers.U32(position);
    // The length is stored in one byte, so a longer name is cut.
    const std::string text = name.substr(0, kLargestPascalString);
    markers.U8(static_cast<std::uint8_t>(text.size()));
    markers.Text(text);
    if (text.size() % 2 == 0) markers.U8(0);  // the count and text together are padded to even
}

// The markers (the cue points, named, then each loop's start and end, which
// the instrument chunk refers to) and the instrument chunk.
Bytes AiffChunks(const FileMetadata& metadata)
{
    const SF_INSTRUMENT* instrument = metadata.instrument ? &*metadata.instrument : nullptr;
    const int loops = instrument != nullptr ? std::min(instrument->loop_count, kAiffLoops) : 0;
    ChunkBuilder markers(riff::ByteOrder::Big);
    // The count comes first and must match the Marker calls below: one for each cue point, two for
    // each loop. With 3 cue points and 2 loops it is 7: the cue points get ids 1 to 3, the loops 4
    // and 5, then 6 and 7. Ids are numbered afresh from 1, as AIFF wants them positive; the cue's
    // own indx is not used.
    markers.U16(static_cast<std::uint16_t>(metadata.cues.size() + 2 * static_cast<std::size_t>(loops)));
    std::uint16_t id = 0;
    for (const SF_CUE_POINT& cue : metadata.cues) Marker(markers, ++id, cue.sample_offset, CueName(cue));
    const std::uint16_t firstLoopMarker = static_cast<std::uint16_t>(id + 1);
    for (int l = 0; l < loops; ++l) {
        Marker(markers, ++id, instrument->loops[l].start, "");
        Marker(markers, ++id, instrument->loops[l].end, "");
    }
    ChunkBuilder chunks(riff::ByteOrder::Big);
    if (id > 0) chunks.Chunk("MARK", markers.Get());
    if (instrument == nullptr) return chunks.Get();
    ChunkBuilder body(riff::ByteOrder::Big);
    for (const int v : {instrument->basenote, instrument->detune, instrument->key_lo, instrument->key_hi,
                        instrument->velocity_lo, instrument->velocity_hi})
        body.U8(static_cast<std::uint8_t>(v));
    body.U16(static_cast<std::uint16_t>(instrument->gain));
    // The chunk has a fixed number of loop places, so the unused ones are written too, as no loop
    // with marker 0.
    for (int l = 0; l < kAiffLoops; ++l) {
        const bool kept = l < loops;
        const auto begin = static_cast<std::uint16_t>(firstLoopMarker + 2 * l);
        body.U16(kept ? AiffLoopMode(instrument->loops[l].mode) : kAiffNoLoop);
        body.U16(kept ? begin : 0);
        body.U16(kept ? static_cast<std::uint16_t>(begin + 1) : 0);
    }
    chunks.Chunk("INST", body.Get());
    return chunks.Get();
}

void Append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

[[noreturn]] void WriteFailure(const std::string& name, int error)
{
    throw ToolError("cannot write " + name + ": " + std::strerror(error));
}

void WriteAll(int fd, std::uint64_t offset, const Bytes& bytes, const std::string& name)
{
    if (!WriteAt(fd, offset, bytes.data(), bytes.size())) WriteFailure(name, errno);
}

// RF64's whole size is in its ds64 chunk, which comes first.
constexpr std::uint64_t kRf64SizeOffset = 20;
constexpr std::uint64_t kSizeOffset = 4;

}  // namespace

std::vector<std::uint8_t> MissingMetadataChunks(int format, const FileMetadata& metadata)
{
    Bytes chunks;
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        // libsndfile writes the cue points, not their labels.
        if (HasCueLabels(metadata)) Append(chunks, LabelList(metadata));
        break;
    case SF_FORMAT_RF64:
        if (!metadata.cues.empty()) Append(chunks, CueChunk(metadata));
        if (HasCueLabels(metadata)) Append(chunks, LabelList(metadata));
        break;
    case SF_FORMAT_AIFF:
        Append(chunks, AiffChunks(metadata));
        break;
    default:
        break;
    }
    return chunks;
}

void AddMissingMetadataChunks(int fd, int format, const FileMetadata& metadata, const std::string& name)
{
    Bytes chunks = MissingMetadataChunks(format, metadata);
    if (chunks.empty()) return;
    struct stat st {};
    if (fstat(fd, &st) != 0) WriteFailure(name, errno);
    const auto end = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t id[4] = {};
    // The first four bytes tell the container, and with it where the size stands and in which byte
    // order.
    if (!ReadAt(fd, 0, id, sizeof id)) WriteFailure(name, errno != 0 ? errno : EIO);
    // Chunks begin at even offsets: an odd last chunk gets its pad byte.
    if (end % 2 != 0) chunks.insert(chunks.begin(), 0);
    const std::uint64_t total = end + chunks.size();
    const bool rf64 = std::memcmp(id, "RF64", 4) == 0;
    // Checked with the pad byte counted and before the first write, so a refused file is left as
    // it was.
    if (!rf64 && total > kLargest32BitFile)
        throw ToolError(name + " cannot keep its cue points, labels or loops: they would take it past 4 GiB");
    WriteAll(fd, end, chunks, name);
    const std::uint64_t size = total - riff::kChunkHeaderBytes;  // all but the id and size
    const bool form = std::memcmp(id, "FORM", 4) == 0;
    ChunkBuilder field(form ? riff::ByteOrder::Big : riff::ByteOrder::Little);
    field.U32(static_cast<std::uint32_t>(size));
    // The ds64 size is 64 bits wide: the low half goes first, then the high half, which together
    // make one little-endian number. The 32-bit field at offset 4 is left alone in RF64.
    if (rf64) field.U32(static_cast<std::uint32_t>(size >> 32));
    WriteAll(fd, rf64 ? kRf64SizeOffset : kSizeOffset, field.Get(), name);
}
