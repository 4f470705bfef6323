/*
 * Moves a sound file's strings, cue points, broadcast info and instrument through a FileMetadata
 * value. ReadMetadata fills it from an open handle, and WriteMetadata replays it onto another. An
 * item the library does not report stays empty, and an empty item is not written. InfoListChunk
 * needs no handle: it builds raw RIFF bytes from the strings alone.
 */
#include "file_metadata.h"

#include <cstring>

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
