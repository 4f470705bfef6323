#include "container_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "byte_text.h"

namespace {

using riff::ChunkName;
constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
// A 32-bit size a writer left for a length it did not know (a pipe).
constexpr std::uint32_t kUnknownSize32 = 0xFFFFFFFF;
constexpr std::uint16_t kExtensionBytes = 22;
constexpr std::uint16_t kFloatBits = 32;
constexpr std::uint16_t kDoubleBits = 64;
// sox's sizes for an AIFF of unknown length (to a pipe): this many bytes of
// samples, in whole frames.
constexpr std::uint64_t kSoxUnknownSoundBytes = 0x7F000000;
// Format chunks carry a few dozen bytes; a larger one is kept only this far.
constexpr std::uint64_t kLargestKeptFormat = 1024;
constexpr std::uint64_t kRf64SizesBytes = 24;  // RIFF size, data size, sample count
constexpr std::uint64_t kW64HeaderBytes = 40;  // GUID, size, GUID
constexpr std::uint64_t kW64ChunkHeaderBytes = 24;
constexpr std::uint64_t kW64Alignment = 8;
constexpr std::uint64_t kAiffCommBytes = 18;
constexpr std::size_t kAiffRateOffset = 8;         // an 80-bit extended float
constexpr std::uint64_t kAiffSsndHeaderBytes = 8;  // offset, block size
constexpr std::uint64_t kCafHeaderBytes = 8;
constexpr std::uint64_t kCafChunkHeaderBytes = 12;
constexpr std::uint64_t kCafDescBytes = 32;
constexpr std::uint64_t kCafEditCountBytes = 4;
constexpr std::uint64_t kFlacBlockHeaderBytes = 4;
constexpr std::uint64_t kFlacStreamInfoBytes = 34;
constexpr std::uint64_t kAuHeaderBytes = 24;
constexpr std::size_t kAuRateOffset = 16;
constexpr std::size_t kCafChannelsOffset = 24;  // in 'desc', after the rate, format, flags and packet sizes
constexpr std::uint64_t kSignBit64 = std::uint64_t{1} << 63;

constexpr std::uint8_t kW64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                       0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
// Every other W64 GUID is its four-character code followed by this.
constexpr std::uint8_t kW64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

std::uint64_t Be64(const std::uint8_t* p) { return (std::uint64_t{riff::Be32(p)} << 32) | riff::Be32(p + 4); }
std::uint64_t Le64(const std::uint8_t* p) { return (std::uint64_t{riff::Le32(p + 4)} << 32) | riff::Le32(p); }
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be24(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]; }

// An 80-bit extended float of 0 (any sign), or a denormal that rounds to no
// rate: its exponent and its integer bit are 0.
bool ExtendedIsZero(const std::uint8_t* p) { return (Be16(p) & 0x7FFF) == 0 && (p[2] & 0x80) == 0; }

bool Is(const std::uint8_t* id, const char* code) { return std::memcmp(id, code, 4) == 0; }

std::string Truncated(const std::string& what, std::uint64_t declared, std::uint64_t held)
{
    return "truncated: " + what + " declares " + std::to_string(declared) + " bytes, only " + std::to_string(held) +
           " follow";
}

// The container's bytes with the bounds every check needs.
class Input {
public:
    explicit Input(const ByteSource& source) : m_source(source) {}

    bool Read(std::uint64_t offset, void* buffer, std::size_t bytes) const
    {
        return Holds(offset, bytes) && m_source.read(offset, buffer, bytes);
    }
    bool Known() const { return m_source.length.has_value(); }
    std::uint64_t Length() const { return m_source.length.value_or(kNoEnd); }
    // Whether `bytes` at `offset` lie within the input (always, past the known
    // head of a stream).
    bool Holds(std::uint64_t offset, std::uint64_t bytes) const
    {
        return offset <= Length() && bytes <= Length() - offset;
    }
    std::uint64_t After(std::uint64_t offset) const { return offset <= Length() ? Length() - offset : 0; }

private:
    const ByteSource& m_source;
};

// A read that failed: past the known head of a stream that is no problem yet.
std::string BeyondHead(const Input& in) { return in.Known() ? "unreadable" : std::string(); }

WaveFormatChunk ParseWaveFormat(std::vector<std::uint8_t> body)
{
    const riff::FormatFields fields = riff::ReadFormatFields(body.data(), body.size());
    const bool extensible = fields.hasExtension && fields.extensionBytes >= kExtensionBytes;
    return {fields, extensible, std::move(body)};
}

bool PlainSamples(const WaveFormatChunk& f)
{
    return f.tag == riff::kTagPcm || f.tag == riff::kTagFloat ||
           (f.tag == riff::kTagExtensible && (f.subFormatTag == riff::kTagPcm || f.subFormatTag == riff::kTagFloat));
}

// What is wrong with a format chunk for a sample stream, or nothing.
std::string FormatProblem(const WaveFormatChunk& f)
{
    if (f.channels == 0) return riff::ZeroChannelProblem();
    if (f.sampleRate == 0) return riff::ZeroRateProblem();
    if (f.blockAlign == 0) return riff::ZeroFrameProblem();
    const bool floats =
        f.tag == riff::kTagFloat || (f.tag == riff::kTagExtensible && f.subFormatTag == riff::kTagFloat);
    if (floats && f.bitsPerSample != kFloatBits && f.bitsPerSample != kDoubleBits)
        return riff::FloatWidthProblem(f.bitsPerSample);
    const bool plainTag = f.tag == riff::kTagPcm || f.tag == riff::kTagFloat || f.tag == riff::kTagExtensible;
    const unsigned expected = f.channels * ((f.bitsPerSample + 7u) / 8u);
    if (plainTag && f.blockAlign != expected)
        return "corrupt: its format chunk gives frames of " + std::to_string(f.blockAlign) + " bytes for " +
               std::to_string(f.channels) + " channels of " + std::to_string(f.bitsPerSample) + " bits";
    return {};
}

// The chunks of the WAVE family (RIFF, RIFX, RF64, W64) as one walk sees
// them: one format chunk, then one data chunk.
struct WaveChunks {
    bool sawData = false;
    std::uint64_t dataBody = 0;
};

// RIFX's format fields in RIFF's byte order, for the checks: the common 16
// bytes only.
std::vector<std::uint8_t> LittleEndianFormat(const std::vector<std::uint8_t>& big)
{
    static constexpr int kFieldWidths[] = {2, 2, 4, 4, 2, 2};  // tag, channels, rate, bytes/s, frame, bits
    std::vector<std::uint8_t> little(riff::kPcmFormatBytes);
    std::size_t at = 0;
    for (const int width : kFieldWidths) {
        std::reverse_copy(big.begin() + static_cast<std::ptrdiff_t>(at),
                          big.begin() + static_cast<std::ptrdiff_t>(at) + width,
                          little.begin() + static_cast<std::ptrdiff_t>(at));
        at += static_cast<std::size_t>(width);
    }
    return little;
}

std::string ReadWaveFormat(const Input& in, std::uint64_t body, std::uint64_t size, riff::ByteOrder order,
                           ContainerLayout& layout)
{
    if (layout.waveFormat) return "corrupt: it holds a second format chunk";
    if (size < riff::kPcmFormatBytes) return riff::ShortFormatProblem(size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size, kLargestKeptFormat)));
    if (!in.Read(body, bytes.data(), bytes.size())) return BeyondHead(in);
    if (order == riff::ByteOrder::Big) bytes = LittleEndianFormat(bytes);
    layout.waveFormat = ParseWaveFormat(std::move(bytes));
    layout.waveFormatOffset = body;
    return FormatProblem(*layout.waveFormat);
}

// The data chunk of `size` bytes (empty: it runs to the end of the input).
std::string TakeWaveData(const Input& in, std::uint64_t body, std::optional<std::uint64_t> size, WaveChunks& seen,
                         ContainerLayout& layout)
{
    if (seen.sawData) return "corrupt: it holds a second 'data' chunk";
    if (!layout.waveFormat) return "corrupt: its 'data' chunk comes before any format chunk";
    seen.sawData = true;
    seen.dataBody = body;
    layout.audioOffset = body;
    if (!size) {
        layout.readToEnd = true;
        if (!in.Known()) return {};
        size = in.After(body);
    }
    const std::uint16_t blockAlign = layout.waveFormat->blockAlign;
    if (*size % blockAlign != 0) return riff::PartialFrameProblem(*size, blockAlign);
    layout.audioBytes = size;
    if (PlainSamples(*layout.waveFormat)) layout.frames = static_cast<std::int64_t>(*size / blockAlign);
    return {};
}

// A chunk's body against the input and the end the container declares.
std::string ChunkBoundsProblem(const Input& in, const std::uint8_t* id, std::uint64_t body, std::uint64_t size,
                               std::uint64_t declaredEnd)
{
    if (!in.Holds(body, size)) return Truncated("its " + ChunkName(id) + " chunk", size, in.After(body));
    if (size > declaredEnd - std::min(body, declaredEnd))
        return "corrupt: its " + ChunkName(id) + " chunk runs past the end the header declares";
    return {};
}

// The container's declared end (offset of its last byte + 1) against the input.
std::string DeclaredEndProblem(const Input& in, std::uint64_t declaredEnd)
{
    // A missing pad byte after the last chunk loses nothing.
    if (in.Known() && declaredEnd != kNoEnd && declaredEnd > in.Length() + 1)
        return "truncated: its header declares " + std::to_string(declaredEnd) + " bytes, the file holds " +
               std::to_string(in.Length());
    return {};
}

std::string NoDataProblem(const Input& in, const WaveChunks& seen, std::uint64_t end)
{
    if (seen.sawData || !in.Known()) return {};
    return "corrupt: it holds no 'data' chunk within the " + std::to_string(std::min(end, in.Length())) +
           " bytes its header declares";
}

// libsndfile walks the sub-chunks of a LIST chunk (INFO, adtl), and loops
// on one whose size runs past the list: each must lie within it.
template <typename Size32>
std::string ListProblem(const Input& in, std::uint64_t body, std::uint64_t size, const Size32& size32)
{
    constexpr std::uint64_t kListTypeBytes = 4;
    if (size < kListTypeBytes) return {};
    const std::uint64_t end = body + size;
    for (std::uint64_t pos = body + kListTypeBytes; pos < end && end - pos >= riff::kChunkHeaderBytes;) {
        std::uint8_t sub[riff::kChunkHeaderBytes];
        if (!in.Read(pos, sub, sizeof sub)) return BeyondHead(in);
        const std::uint64_t subSize = size32(sub + 4);
        if (subSize > end - pos - riff::kChunkHeaderBytes)
            return "corrupt: its 'LIST' chunk holds a " + ChunkName(sub) + " chunk of " + std::to_string(subSize) +
                   " bytes, which runs past the list's end";
        pos += riff::kChunkHeaderBytes + subSize + (subSize & 1);
    }
    return {};
}

bool PrintableId(const std::uint8_t* id)
{
    return std::all_of(id, id + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// A chunk of odd size is followed by a pad byte: one whose next chunk's id
// starts right after its body has none.
std::string MissingPadProblem(const Input& in, const std::uint8_t* id, std::uint64_t body, std::uint64_t size)
{
    std::uint8_t next[5];
    if ((size & 1) == 0 || !in.Read(body + size, next, sizeof next)) return {};
    if (!PrintableId(next) || PrintableId(next + 1)) return {};
    return "corrupt: its " + ChunkName(id) + " chunk holds " + std::to_string(size) +
           " bytes and no pad byte after them (a chunk of odd size is followed by one)";
}

// RIFF and RIFX (32-bit sizes), RF64 (32-bit sizes, 64-bit ones in 'ds64').
std::string WalkRiff(const Input& in, const std::uint8_t* header, riff::ByteOrder order, ContainerLayout& layout)
{
    const auto size32 = [order](const std::uint8_t* p) {
        return order == riff::ByteOrder::Little ? riff::Le32(p) : riff::Be32(p);
    };
    const bool rf64 = layout.kind == ContainerKind::Rf64;
    const std::uint32_t riffSize = size32(header + 4);
    std::uint64_t pos = riff::kFileHeaderBytes;
    std::uint64_t declaredEnd = kNoEnd;
    std::uint64_t rf64DataSize = 0;
    std::uint64_t rf64Frames = 0;
    bool unknownSizes = false;
    if (rf64) {
        std::uint8_t ds64[riff::kChunkHeaderBytes + kRf64SizesBytes];
        if (!in.Read(pos, ds64, sizeof ds64) || !Is(ds64, "ds64") || riff::Le32(ds64 + 4) < kRf64SizesBytes)
            return "corrupt: its first chunk is not a 'ds64' chunk of 64-bit sizes";
        declaredEnd = riff::kChunkHeaderBytes + std::min(Le64(ds64 + 8), kNoEnd - riff::kChunkHeaderBytes);
        rf64DataSize = Le64(ds64 + 16);
        rf64Frames = Le64(ds64 + 24);
    } else if (riffSize == kUnknownSize32 || riffSize == 0) {
        // Both are left by writers that could not seek back; only the first
        // marks data that runs to the end (libsndfile reads none of the other).
        unknownSizes = riffSize == kUnknownSize32;
    } else {
        declaredEnd = riff::kChunkHeaderBytes + riffSize;
    }
    if (std::string problem = DeclaredEndProblem(in, declaredEnd); !problem.empty()) return problem;
    const std::uint64_t end = std::min(declaredEnd, in.Length());

    WaveChunks seen;
    // libsndfile reads on past the declared end, to the end of the file: so
    // does the walk, where chunks must lie within the file alone.
    const std::uint64_t walkEnd = in.Length();
    while (pos < walkEnd && walkEnd - pos >= riff::kChunkHeaderBytes) {
        std::uint8_t chunk[riff::kChunkHeaderBytes];
        if (!in.Read(pos, chunk, sizeof chunk)) {
            if (!in.Known()) break;  // beyond the known head of a stream
            return "unreadable";
        }
        const std::uint64_t body = pos + riff::kChunkHeaderBytes;
        const std::uint32_t declared = size32(chunk + 4);
        std::uint64_t size = declared;
        const bool pastEnd = pos >= end;
        const std::uint64_t limit = pastEnd ? kNoEnd : declaredEnd;
        if (pastEnd && Is(chunk, "data") && !seen.sawData)
            return "corrupt: its 'data' chunk lies past the " + std::to_string(end) + " bytes its header declares";
        if (Is(chunk, "data")) {
            std::optional<std::uint64_t> dataSize = size;
            if (rf64 && declared == kUnknownSize32) dataSize = size = rf64DataSize;
            if (unknownSizes && declared == kUnknownSize32) dataSize.reset();
            if (!rf64 && riffSize == 0 && declared == 0 && in.Holds(body, 1))
                return "corrupt: its RIFF and 'data' sizes are 0, a length never written; libsndfile would read no "
                       "audio from it";
            if (dataSize) {
                std::string problem = ChunkBoundsProblem(in, chunk, body, size, limit);
                if (problem.empty()) problem = TakeWaveData(in, body, dataSize, seen, layout);
                if (!problem.empty()) return problem;
            } else {
                return TakeWaveData(in, body, std::nullopt, seen, layout);
            }
            // What follows the audio of a stream is not known yet.
            if (!in.Known()) break;
        } else {
            if (std::string problem = ChunkBoundsProblem(in, chunk, body, size, limit); !problem.empty())
                return problem;
            if (Is(chunk, "fmt ")) {
                if (std::string problem = ReadWaveFormat(in, body, size, order, layout); !problem.empty())
                    return problem;
            }
            if (Is(chunk, "LIST")) {
                if (std::string problem = ListProblem(in, body, size, size32); !problem.empty()) return problem;
            }
        }
        if (std::string problem = MissingPadProblem(in, chunk, body, size); !problem.empty()) return problem;
        pos = body + size + (size & 1);
    }
    // A lone byte is a missing pad; more, too few for a chunk, are a cut.
    // (Past the declared end they are only trailing bytes.)
    if (in.Known() && pos < end && end - pos > 1)
        return "corrupt: its last " + std::to_string(end - pos) + " bytes are no chunk";
    if (rf64 && seen.sawData && layout.frames && rf64Frames != 0 &&
        rf64Frames != static_cast<std::uint64_t>(*layout.frames))
        return "corrupt: its 'ds64' chunk counts " + std::to_string(rf64Frames) + " frames, its 'data' chunk holds " +
               std::to_string(*layout.frames);
    return NoDataProblem(in, seen, end);
}

bool IsW64(const std::uint8_t* guid, const char* code)
{
    return Is(guid, code) && std::memcmp(guid + 4, kW64Tail, sizeof kW64Tail) == 0;
}

// W64: GUIDs for ids, 64-bit sizes that count the chunk's header, 8-byte
// alignment.
std::string WalkW64(const Input& in, ContainerLayout& layout)
{
    std::uint8_t header[kW64HeaderBytes];
    if (!in.Read(0, header, sizeof header)) return BeyondHead(in);
    if (!IsW64(header + 24, "wave")) return "corrupt: its header is no W64 header";
    const std::uint64_t declaredEnd = Le64(header + 16);
    if (std::string problem = DeclaredEndProblem(in, declaredEnd); !problem.empty()) return problem;
    const std::uint64_t end = std::min(declaredEnd, in.Length());
    WaveChunks seen;
    for (std::uint64_t pos = kW64HeaderBytes; pos < end && end - pos >= kW64ChunkHeaderBytes;) {
        std::uint8_t chunk[kW64ChunkHeaderBytes];
        if (!in.Read(pos, chunk, sizeof chunk)) return BeyondHead(in);
        const std::uint64_t declared = Le64(chunk + 16);
        if (declared < kW64ChunkHeaderBytes)
            return "corrupt: its " + ChunkName(chunk) + " chunk declares " + std::to_string(declared) +
                   " bytes, less than its own header";
        const std::uint64_t body = pos + kW64ChunkHeaderBytes;
        const std::uint64_t size = declared - kW64ChunkHeaderBytes;
        if (std::string problem = ChunkBoundsProblem(in, chunk, body, size, declaredEnd); !problem.empty())
            return problem;
        std::string problem;
        if (IsW64(chunk, "fmt ")) problem = ReadWaveFormat(in, body, size, riff::ByteOrder::Little, layout);
        if (IsW64(chunk, "data")) problem = TakeWaveData(in, body, size, seen, layout);
        if (!problem.empty()) return problem;
        const std::uint64_t padded = (size + kW64Alignment - 1) / kW64Alignment * kW64Alignment;
        if (padded > kNoEnd - body) break;
        pos = body + padded;
    }
    return NoDataProblem(in, seen, end);
}

// AIFF and AIFC: big-endian 32-bit sizes; the COMM chunk counts the frames
// that the SSND chunk must hold.
std::string WalkAiff(const Input& in, const std::uint8_t* header, ContainerLayout& layout)
{
    const bool aifc = Is(header + 8, "AIFC");
    const std::uint64_t declaredEnd = riff::kChunkHeaderBytes + riff::Be32(header + 4);
    if (std::string problem = DeclaredEndProblem(in, declaredEnd); !problem.empty()) return problem;
    const std::uint64_t end = std::min(declaredEnd, in.Length());
    std::optional<std::uint64_t> commFrames;
    std::uint64_t frameBytes = 0;
    bool plain = true;
    std::optional<std::uint64_t> soundBytes;
    std::uint64_t soundOffset = 0;
    for (std::uint64_t pos = riff::kFileHeaderBytes; pos < end && end - pos >= riff::kChunkHeaderBytes;) {
        std::uint8_t chunk[riff::kChunkHeaderBytes];
        if (!in.Read(pos, chunk, sizeof chunk)) return BeyondHead(in);
        const std::uint64_t body = pos + riff::kChunkHeaderBytes;
        const std::uint64_t size = riff::Be32(chunk + 4);
        if (std::string problem = ChunkBoundsProblem(in, chunk, body, size, declaredEnd); !problem.empty())
            return problem;
        if (Is(chunk, "COMM")) {
            if (commFrames) return "corrupt: it holds a second 'COMM' chunk";
            std::uint8_t comm[kAiffCommBytes + 4];
            if (size < kAiffCommBytes || !in.Read(body, comm, kAiffCommBytes))
                return "corrupt: its 'COMM' chunk holds " + std::to_string(size) + " bytes";
            commFrames = riff::Be32(comm + 2);
            frameBytes = std::uint64_t{Be16(comm)} * ((Be16(comm + 6) + 7u) / 8u);
            if (Be16(comm) == 0) return riff::ZeroChannelProblem();
            if (ExtendedIsZero(comm + kAiffRateOffset)) return riff::ZeroRateProblem();
            if (aifc) {
                if (size < kAiffCommBytes + 4 || !in.Read(body + kAiffCommBytes, comm + kAiffCommBytes, 4))
                    return "corrupt: its 'COMM' chunk holds no compression type";
                const std::uint8_t* type = comm + kAiffCommBytes;
                plain = Is(type, "NONE") || Is(type, "sowt") || Is(type, "twos") || Is(type, "fl32") ||
                        Is(type, "FL32") || Is(type, "in24") || Is(type, "in32") || Is(type, "raw ");
            }
        } else if (Is(chunk, "SSND")) {
            if (soundBytes) return "corrupt: it holds a second 'SSND' chunk";
            std::uint8_t ssnd[kAiffSsndHeaderBytes];
            if (size < kAiffSsndHeaderBytes || !in.Read(body, ssnd, sizeof ssnd))
                return "corrupt: its 'SSND' chunk holds " + std::to_string(size) + " bytes";
            const std::uint64_t offset = riff::Be32(ssnd);
            if (offset > size - kAiffSsndHeaderBytes)
                return "corrupt: its 'SSND' chunk puts its samples " + std::to_string(offset) + " bytes past its end";
            soundBytes = size - kAiffSsndHeaderBytes - offset;
            soundOffset = body + kAiffSsndHeaderBytes + offset;
        }
        if (std::string problem = MissingPadProblem(in, chunk, body, size); !problem.empty()) return problem;
        pos = body + size + (size & 1);
    }
    if (in.Known() && !soundBytes && commFrames.value_or(1) != 0)
        return "corrupt: it holds no 'SSND' chunk within the " + std::to_string(end) + " bytes its header declares";
    if (!in.Known() && commFrames && soundBytes && plain && frameBytes != 0 &&
        *commFrames == kSoxUnknownSoundBytes / frameBytes && *soundBytes == *commFrames * frameBytes) {
        layout.readToEnd = true;
        layout.audioOffset = soundOffset;
        return {};
    }
    if (commFrames && soundBytes && plain && frameBytes != 0) {
        if (*soundBytes % frameBytes != 0 && frameBytes <= 0xFFFF)
            return "corrupt: its 'SSND' chunk holds " + std::to_string(*soundBytes) +
                   " bytes of samples, not a whole "
                   "number of " +
                   std::to_string(frameBytes) + "-byte frames";
        const std::uint64_t held = *soundBytes / frameBytes;
        if (*commFrames != held)
            return std::string(*commFrames > held ? "truncated" : "corrupt") + ": its 'COMM' chunk counts " +
                   std::to_string(*commFrames) + " frames, its 'SSND' chunk holds " + std::to_string(held);
        layout.frames = static_cast<std::int64_t>(*commFrames);
    }
    return {};
}

// CAF: big-endian 64-bit chunk sizes; a data size of -1 runs to the end.
std::string WalkCaf(const Input& in, ContainerLayout& layout)
{
    std::optional<std::uint64_t> packetBytes;
    bool sawData = false;
    std::uint64_t dataBytes = 0;
    for (std::uint64_t pos = kCafHeaderBytes; in.Holds(pos, 1);) {
        std::uint8_t chunk[kCafChunkHeaderBytes];
        if (!in.Read(pos, chunk, sizeof chunk)) {
            if (!in.Known()) break;
            return Truncated("its last chunk header", kCafChunkHeaderBytes, in.After(pos));
        }
        const std::uint64_t body = pos + kCafChunkHeaderBytes;
        const std::uint64_t declared = Be64(chunk + 4);
        // CAF's chunk types are printable; anything else is a walk gone astray
        // (into audio, or the zeros of a 'free' chunk).
        if (!PrintableId(chunk))
            return "corrupt: its chunk at byte " + std::to_string(pos) + " has the type " + ChunkName(chunk);
        if (Is(chunk, "data")) {
            if (sawData) return "corrupt: it holds a second 'data' chunk";
            sawData = true;
            if (declared == kNoEnd) {  // -1
                layout.readToEnd = true;
                layout.audioOffset = body + kCafEditCountBytes;
                if (!in.Known()) return {};
                dataBytes = in.After(body);
                if (dataBytes < kCafEditCountBytes) return Truncated("its 'data' chunk", kCafEditCountBytes, dataBytes);
                dataBytes -= kCafEditCountBytes;
                break;
            }
            if (declared < kCafEditCountBytes) return "corrupt: its 'data' chunk holds no edit count";
            dataBytes = declared - kCafEditCountBytes;
        }
        if (!in.Holds(body, declared)) return Truncated("its " + ChunkName(chunk) + " chunk", declared, in.After(body));
        if (Is(chunk, "desc")) {
            std::uint8_t desc[kCafDescBytes];
            if (declared < kCafDescBytes || !in.Read(body, desc, sizeof desc))
                return "corrupt: its 'desc' chunk holds " + std::to_string(declared) + " bytes";
            if ((Be64(desc) & ~kSignBit64) == 0) return riff::ZeroRateProblem();
            if (riff::Be32(desc + kCafChannelsOffset) == 0) return riff::ZeroChannelProblem();
            const std::uint32_t bytesPerPacket = riff::Be32(desc + 16);
            if (Is(desc + 8, "lpcm") && riff::Be32(desc + 20) == 1 && bytesPerPacket != 0) packetBytes = bytesPerPacket;
        }
        pos = body + declared;
        if (!in.Known() && sawData) break;
    }
    if (sawData && packetBytes) {
        if (dataBytes % *packetBytes != 0)
            return riff::PartialFrameProblem(dataBytes, static_cast<std::uint16_t>(*packetBytes));
        if (!(layout.readToEnd && !in.Known())) layout.frames = static_cast<std::int64_t>(dataBytes / *packetBytes);
    }
    return {};
}

// What STREAMINFO says about the frames that follow.
struct FlacStreamInfo {
    std::uint32_t blockSize;      // of every frame but the last, in a fixed-blocksize stream
    std::uint32_t maxFrameBytes;  // 0: unknown
    std::uint32_t channels;
    std::uint32_t bits;
};

std::uint8_t FlacCrc8(const std::uint8_t* p, std::size_t n)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The frame (or sample) number coded as in UTF-8, up to 36 bits; false when
// the bytes are no such code.
bool FlacCodedNumber(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t& value, std::size_t& bytes)
{
    if (p >= end) return false;
    int more = 0;
    if (p[0] < 0x80) {
        value = p[0];
    } else if ((p[0] & 0xE0) == 0xC0) {
        value = p[0] & 0x1F;
        more = 1;
    } else if ((p[0] & 0xF0) == 0xE0) {
        value = p[0] & 0x0F;
        more = 2;
    } else if ((p[0] & 0xF8) == 0xF0) {
        value = p[0] & 0x07;
        more = 3;
    } else if ((p[0] & 0xFC) == 0xF8) {
        value = p[0] & 0x03;
        more = 4;
    } else if ((p[0] & 0xFE) == 0xFC) {
        value = p[0] & 0x01;
        more = 5;
    } else if (p[0] == 0xFE) {
        value = 0;
        more = 6;
    } else
        return false;
    if (end - p < more + 1) return false;
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return false;
        value = (value << 6) | (p[i] & 0x3F);
    }
    bytes = static_cast<std::size_t>(more) + 1;
    return true;
}

// The sample just past the frame whose header starts at `p`, or nothing when
// no header of this stream starts there (its CRC-8 and its fields must agree).
std::optional<std::uint64_t> FlacFrameEnd(const std::uint8_t* p, const std::uint8_t* end, const FlacStreamInfo& info)
{
    if (end - p < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return std::nullopt;
    const bool variable = (p[1] & 1) != 0;
    const unsigned sizeCode = p[2] >> 4;
    const unsigned rateCode = p[2] & 0x0F;
    const unsigned assignment = p[3] >> 4;
    const unsigned bitsCode = (p[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || (p[3] & 1) != 0 || bitsCode == 3) return std::nullopt;
    const unsigned channels = assignment < 8 ? assignment + 1 : assignment <= 10 ? 2 : 0;
    static constexpr unsigned kBitsByCode[] = {0, 8, 12, 0, 16, 20, 24, 32};
    if (channels != info.channels || (bitsCode != 0 && kBitsByCode[bitsCode] != info.bits)) return std::nullopt;
    std::uint64_t number = 0;
    std::size_t at = 4;
    std::size_t coded = 0;
    if (!FlacCodedNumber(p + at, end, number, coded)) return std::nullopt;
    at += coded;
    std::uint64_t blockSize = 0;
    if (sizeCode == 1)
        blockSize = 192;
    else if (sizeCode <= 5)
        blockSize = 576u << (sizeCode - 2);
    else if (sizeCode >= 8)
        blockSize = 256u << (sizeCode - 8);
    const std::size_t extraSize = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    const std::size_t extraRate = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (static_cast<std::size_t>(end - p) < at + extraSize + extraRate + 1) return std::nullopt;
    if (sizeCode == 6) blockSize = p[at] + 1u;
    if (sizeCode == 7) blockSize = ((p[at] << 8) | p[at + 1]) + 1u;
    at += extraSize + extraRate;
    if (FlacCrc8(p, at) != p[at]) return std::nullopt;
    const std::uint64_t first = variable ? number : number * info.blockSize;
    return first + blockSize;
}

// The sample just past the stream's last frame: the last frame header in the
// tail of the audio, found from the end.
std::optional<std::uint64_t> FlacAudioEnd(const Input& in, std::uint64_t audio, const FlacStreamInfo& info)
{
    constexpr std::uint64_t kUnknownFrameTail = 4u << 20;
    constexpr std::uint64_t kHeaderSlack = 32;
    const std::uint64_t tail =
        std::min(in.After(audio), info.maxFrameBytes != 0 ? info.maxFrameBytes + kHeaderSlack : kUnknownFrameTail);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tail));
    if (!in.Read(in.Length() - tail, bytes.data(), bytes.size())) return std::nullopt;
    const std::uint8_t* end = bytes.data() + bytes.size();
    for (std::size_t i = bytes.size(); i-- > 0;)
        if (const auto frameEnd = FlacFrameEnd(bytes.data() + i, end, info)) return frameEnd;
    return std::nullopt;
}

// FLAC: the metadata blocks must lie within the file and begin with
// STREAMINFO, whose sample count is the frames the decoder must give, and
// where the last frame ends.
std::string WalkFlac(const Input& in, ContainerLayout& layout)
{
    FlacStreamInfo stream{};
    std::uint64_t pos = 4;
    for (bool first = true, last = false; !last; first = false) {
        std::uint8_t block[kFlacBlockHeaderBytes];
        if (!in.Read(pos, block, sizeof block)) {
            if (!in.Known()) return {};
            return Truncated("its metadata", kFlacBlockHeaderBytes, in.After(pos));
        }
        last = (block[0] & 0x80) != 0;
        const std::uint64_t size = Be24(block + 1);
        const std::uint64_t body = pos + kFlacBlockHeaderBytes;
        if (!in.Holds(body, size)) return Truncated("a metadata block", size, in.After(body));
        if (first) {
            std::uint8_t info[kFlacStreamInfoBytes];
            if ((block[0] & 0x7F) != 0 || size < kFlacStreamInfoBytes)
                return "corrupt: its first metadata block is no STREAMINFO";
            if (!in.Read(body, info, sizeof info)) return BeyondHead(in);
            const std::uint64_t samples = (std::uint64_t{info[13] & 0x0Fu} << 32) | riff::Be32(info + 14);
            if (samples != 0) layout.frames = static_cast<std::int64_t>(samples);
            if (((info[10] << 12) | (info[11] << 4) | (info[12] >> 4)) == 0) return riff::ZeroRateProblem();
            stream.blockSize = Be16(info + 2);
            stream.maxFrameBytes = Be24(info + 7);
            stream.channels = ((info[12] >> 1) & 7u) + 1;
            stream.bits = (((info[12] & 1u) << 4) | (info[13] >> 4)) + 1;
        }
        pos = body + size;
    }
    if (layout.frames && in.Known() && !in.Holds(pos, 1))
        return "truncated: its metadata counts " + std::to_string(*layout.frames) + " frames, and no audio follows";
    if (!layout.frames || !in.Known()) return {};
    const std::optional<std::uint64_t> audioEnd = FlacAudioEnd(in, pos, stream);
    const auto counted = static_cast<std::uint64_t>(*layout.frames);
    if (audioEnd && *audioEnd > counted)
        return "corrupt: its STREAMINFO counts " + std::to_string(counted) + " frames, its audio runs to " +
               std::to_string(*audioEnd);
    if (audioEnd && *audioEnd < counted)
        return "truncated: its STREAMINFO counts " + std::to_string(counted) + " frames, its audio ends after " +
               std::to_string(*audioEnd);
    return {};
}

// Sun/NeXT AU: big-endian; a data size of 0xFFFFFFFF runs to the end.
std::string WalkAu(const Input& in, ContainerLayout& layout)
{
    std::uint8_t header[kAuHeaderBytes];
    if (!in.Read(0, header, sizeof header)) return "truncated: its header is incomplete";
    const std::uint64_t offset = riff::Be32(header + 4);
    const std::uint32_t size = riff::Be32(header + 8);
    const std::uint32_t encoding = riff::Be32(header + 12);
    const std::uint64_t channels = riff::Be32(header + 20);
    if (offset < kAuHeaderBytes) return "corrupt: its header puts the audio at " + std::to_string(offset);
    if (riff::Be32(header + kAuRateOffset) == 0) return riff::ZeroRateProblem();
    if (channels == 0) return riff::ZeroChannelProblem();
    std::uint64_t bytes = size;
    if (size == kUnknownSize32) {
        layout.readToEnd = true;
        layout.audioOffset = offset;
        if (!in.Known()) return {};
        if (!in.Holds(offset, 0))
            return "truncated: its header puts the audio at byte " + std::to_string(offset) + ", the file holds " +
                   std::to_string(in.Length());
        bytes = in.After(offset);
    } else if (!in.Holds(offset, size)) {
        return Truncated("its header", size, in.After(offset));
    } else if (in.Known() && in.After(offset) > size) {
        // Nothing follows an AU file's audio: the size is short of it.
        return "corrupt: its header declares " + std::to_string(size) + " bytes of audio, " +
               std::to_string(in.After(offset)) + " follow";
    }
    static constexpr std::uint64_t kSampleBytes[] = {0, 1, 1, 2, 3, 4, 4, 8};  // by encoding 0..7
    if (encoding >= 2 && encoding < std::size(kSampleBytes)) {
        const std::uint64_t frameBytes = kSampleBytes[encoding] * channels;
        if (bytes % frameBytes != 0 && frameBytes <= 0xFFFF)
            return riff::PartialFrameProblem(bytes, static_cast<std::uint16_t>(frameBytes));
        layout.frames = static_cast<std::int64_t>(bytes / frameBytes);
    }
    return {};
}

}  // namespace

ContainerLayout InspectContainer(const ByteSource& source)
{
    ContainerLayout layout;
    const Input in(source);
    std::uint8_t header[16] = {};
    if (!in.Read(0, header, riff::kFileHeaderBytes)) return layout;
    const bool wave = Is(header + 8, "WAVE");
    if (wave && Is(header, "RIFF")) {
        layout.kind = ContainerKind::Wave;
        layout.problem = WalkRiff(in, header, riff::ByteOrder::Little, layout);
    } else if (wave && Is(header, "RIFX")) {
        layout.kind = ContainerKind::Wave;
        layout.problem = WalkRiff(in, header, riff::ByteOrder::Big, layout);
        // Its format chunk was read in RIFF's order; as such it is no chunk
        // of this file, for an output to copy.
        layout.waveFormat.reset();
    } else if (wave && Is(header, "RF64")) {
        layout.kind = ContainerKind::Rf64;
        layout.problem = WalkRiff(in, header, riff::ByteOrder::Little, layout);
    } else if (Is(header, "FORM") && (Is(header + 8, "AIFF") || Is(header + 8, "AIFC"))) {
        layout.kind = ContainerKind::Aiff;
        layout.problem = WalkAiff(in, header, layout);
    } else if (Is(header, "caff")) {
        layout.kind = ContainerKind::Caf;
        layout.problem = WalkCaf(in, layout);
    } else if (Is(header, "fLaC")) {
        layout.kind = ContainerKind::Flac;
        layout.problem = WalkFlac(in, layout);
    } else if (Is(header, ".snd")) {
        layout.kind = ContainerKind::Au;
        layout.problem = WalkAu(in, layout);
    } else if (in.Read(0, header, sizeof header) && std::memcmp(header, kW64Riff, sizeof kW64Riff) == 0) {
        layout.kind = ContainerKind::Wave64;
        layout.problem = WalkW64(in, layout);
    }
    // Chunk ids and types come from the file as they are.
    layout.problem = EscapedBytes(layout.problem);
    return layout;
}

namespace {

// Reads `size` bytes held in memory.
ByteSource MemorySource(const std::uint8_t* bytes, std::uint64_t size, std::optional<std::uint64_t> length)
{
    return {[bytes, size](std::uint64_t offset, void* buffer, std::size_t n) {
                if (offset > size || n > size - offset) return false;
                std::memcpy(buffer, bytes + offset, n);
                return true;
            },
            length};
}

}  // namespace

ContainerLayout InspectWholeFile(const std::uint8_t* bytes, std::uint64_t size)
{
    return InspectContainer(MemorySource(bytes, size, size));
}

ContainerLayout InspectStreamHead(const std::uint8_t* head, std::size_t bytes)
{
    return InspectContainer(MemorySource(head, bytes, std::nullopt));
}

std::string FrameCountProblem(const ContainerLayout& layout, std::int64_t libraryFrames)
{
    if (!layout.frames || *layout.frames == libraryFrames) return {};
    return "corrupt: its header gives " + std::to_string(*layout.frames) + " frames, libsndfile finds " +
           std::to_string(libraryFrames);
}
