#include "file_metadata.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// The INFO ids libsndfile itself writes for its strings.
struct InfoId {
    int string;
    const char* id;
};

constexpr InfoId kInfoIds[] = {
    {SF_STR_TITLE, "INAM"},  {SF_STR_COPYRIGHT, "ICOP"},   {SF_STR_SOFTWARE, "ISFT"},
    {SF_STR_ARTIST, "IART"}, {SF_STR_COMMENT, "ICMT"},     {SF_STR_DATE, "ICRD"},
    {SF_STR_ALBUM, "IPRD"},  {SF_STR_TRACKNUMBER, "ITRK"}, {SF_STR_GENRE, "IGNR"},
};

// The cue list as SFC_GET_CUE and SFC_SET_CUE take it: a count, then the
// points, in storage aligned for both.
struct CueBuffer {
    // Rounds the byte total up to whole words. With a 280-byte point, one cue needs 4 + 280 = 284
    // bytes, which is 71 words.
    explicit CueBuffer(std::uint32_t count)
        : words((sizeof(std::uint32_t) + count * sizeof(SF_CUE_POINT) + sizeof(std::uint32_t) - 1) /
                sizeof(std::uint32_t))
    {
        words[0] = count;
    }
    int Bytes() const { return static_cast<int>(words.size() * sizeof(std::uint32_t)); }
    SF_CUE_POINT* Points() { return reinterpret_cast<SF_CUE_POINT*>(words.data() + 1); }

    std::vector<std::uint32_t> words;
};
// The points start one word into the buffer, so a stricter alignment would make the cast in Points
// invalid.
static_assert(alignof(SF_CUE_POINT) <= alignof(std::uint32_t));

// What each file type keeps, written by libsndfile (which accepts strings it
// then drops) or by the tool's chunk writer.
struct Kept {
    std::uint32_t strings = 0;  // bit s for SF_STR s
    bool cues = false;
    bool labels = false;
    bool broadcast = false;
    bool instrument = false;
    int loops = 0;               // of the instrument
    bool backwardLoops = false;  // AIFF has none
};

constexpr std::uint32_t Strings(std::initializer_list<int> ids)
{
    std::uint32_t bits = 0;
    for (const int id : ids) bits |= 1u << id;
    return bits;
}

constexpr std::uint32_t kAllStrings =
    Strings({SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE, SF_STR_ALBUM,
             SF_STR_LICENSE, SF_STR_TRACKNUMBER, SF_STR_GENRE});
// A RIFF INFO list has no id for the license.
constexpr std::uint32_t kInfoStrings = kAllStrings & ~Strings({SF_STR_LICENSE});
constexpr std::uint32_t kAiffStrings =
    Strings({SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST, SF_STR_COMMENT});
constexpr int kAllLoops = static_cast<int>(sizeof(SF_INSTRUMENT::loops) / sizeof(SF_INSTRUMENT::loops[0]));

// In a file.
Kept KeptInFile(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        return {.strings = kInfoStrings,
                .cues = true,
                .labels = true,
                .broadcast = true,
                .instrument = true,
                .loops = kAllLoops,
                .backwardLoops = true};
    case SF_FORMAT_RF64:
        return {.strings = kInfoStrings, .cues = true, .labels = true, .broadcast = true};
    case SF_FORMAT_AIFF:
        return {.strings = kAiffStrings, .cues = true, .labels = true, .instrument = true, .loops = kAiffLoops};
    case SF_FORMAT_FLAC:
    case SF_FORMAT_CAF:
        return {.strings = kAllStrings};
    default:
        return {};
    }
}

const char* StringName(int s)
{
    switch (s) {
    case SF_STR_TITLE:
        return "title";
    case SF_STR_COPYRIGHT:
        return "copyright";
    case SF_STR_SOFTWARE:
        return "software";
    case SF_STR_ARTIST:
        return "artist";
    case SF_STR_COMMENT:
        return "comment";
    case SF_STR_DATE:
        return "date";
    case SF_STR_ALBUM:
        return "album";
    case SF_STR_LICENSE:
        return "license";
    case SF_STR_TRACKNUMBER:
        return "tracknumber";
    default:
        return "genre";
    }
}

Kept KeptBy(int format, MetadataWriter writer)
{
    if (writer == MetadataWriter::WaveStream) return {.strings = kInfoStrings};
    Kept kept = KeptInFile(format);
    if (writer == MetadataWriter::Pipe) {
        // What the chunk writer adds to a file.
        const int type = format & SF_FORMAT_TYPEMASK;
        kept.labels = false;
        if (type == SF_FORMAT_RF64 || type == SF_FORMAT_AIFF) kept.cues = false;
        if (type == SF_FORMAT_AIFF) kept.instrument = false;
    }
    return kept;
}

bool HasBackwardLoop(const SF_INSTRUMENT& instrument, int loops)
{
    for (int l = 0; l < std::min(instrument.loop_count, loops); ++l)
        if (instrument.loops[l].mode == SF_LOOP_BACKWARD) return true;
    return false;
}

// Shifts make the order lowest byte first on any host: 0x0102 goes out as 02 01 00 00.
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

}  // namespace

FileMetadata ReadMetadata(SNDFILE* file)
{
    FileMetadata metadata;
    // An empty string counts as absent, so it is not carried over to the output.
    for (int s = SF_STR_FIRST; s <= SF_STR_LAST; ++s)
        if (const char* text = sf_get_string(file, s); text != nullptr && *text != '\0')
            metadata.strings.emplace_back(s, text);

    std::uint32_t count = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0) {
        CueBuffer cues(count);
        // The number of points is read back from the buffer after the call, not taken from the
        // earlier query.
        if (sf_command(file, SFC_GET_CUE, cues.words.data(), cues.Bytes()) == SF_TRUE)
            metadata.cues.assign(cues.Points(), cues.Points() + cues.words[0]);
    }
    SF_BROADCAST_INFO broadcast{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE)
        metadata.broadcast = broadcast;
    SF_INSTRUMENT instrument{};
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
        metadata.instrument = instrument;
    return metadata;
}

void WriteMetadata(SNDFILE* file, const FileMetadata& metadata)
{
    // A type that cannot hold an item refuses it: the item is not kept.
    for (const auto& [s, text] : metadata.strings) sf_set_string(file, s, text.c_str());
    if (!metadata.cues.empty()) {
        CueBuffer cues(static_cast<std::uint32_t>(metadata.cues.size()));
        std::memcpy(cues.Points(), metadata.cues.data(), metadata.cues.size() * sizeof(SF_CUE_POINT));
        sf_command(file, SFC_SET_CUE, cues.words.data(), cues.Bytes());
    }
    if (metadata.broadcast) {
        // sf_command takes a pointer to non-const data, so it gets a copy and the caller's
        // metadata stays const.
        SF_BROADCAST_INFO broadcast = *metadata.broadcast;
        sf_command(file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
    }
    if (metadata.instrument) {
        SF_INSTRUMENT instrument = *metadata.instrument;
        sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
}

std::vector<std::uint8_t> InfoListChunk(const FileMetadata& metadata)
{
    std::vector<std::uint8_t> body = {'I', 'N', 'F', 'O'};
    for (const auto& [s, text] : metadata.strings) {
        for (const InfoId& info : kInfoIds) {
            if (info.string != s) continue;
            body.insert(body.end(), info.id, info.id + 4);
            // The size counts the closing zero but not the pad byte: "ab" gives size 3 and one
            // pad, "abc" gives size 4 and none.
            PutLe32(body, static_cast<std::uint32_t>(text.size() + 1));
            body.insert(body.end(), text.begin(), text.end());
            body.push_back(0);
            if ((text.size() + 1) % 2 != 0) body.push_back(0);
        }
    }
    // Only the four bytes of INFO are there, so no string had an id.
    if (body.size() == 4) return {};
    std::vector<std::uint8_t> chunk = {'L', 'I', 'S', 'T'};
    // The size leaves out the 8 header bytes. Each entry was padded to even length, so the list
    // needs no padding of its own.
    PutLe32(chunk, static_cast<std::uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

bool HasCueLabels(const FileMetadata& metadata)
{
    return std::any_of(metadata.cues.begin(), metadata.cues.end(),
                       [](const SF_CUE_POINT& cue) { return cue.name[0] != '\0'; });
}

std::string UnkeptMetadata(const FileMetadata& metadata, int format, MetadataWriter writer)
{
    const Kept kept = KeptBy(format, writer);
    std::string lost;
    const auto add = [&lost](const char* item) { lost += (lost.empty() ? "" : ",") + std::string(item); };
    for (const auto& entry : metadata.strings)
        if ((kept.strings & (1u << entry.first)) == 0) add(StringName(entry.first));
    if (!metadata.cues.empty() && !kept.cues) add("cue_points");
    if (HasCueLabels(metadata) && !kept.labels) add("cue_labels");
    if (metadata.broadcast && !kept.broadcast) add("broadcast_info");
    if (metadata.instrument) {
        if (!kept.instrument)
            add("instrument");
        else if (metadata.instrument->loop_count > kept.loops ||
                 (!kept.backwardLoops && HasBackwardLoop(*metadata.instrument, kept.loops)))
            add("instrument_loops");
    }
    return lost;
}
