// What the input carries besides its samples reaches the output, where its
// type can hold it: INFO strings from ffmpeg (checked with ffprobe, also
// through a pipe), cue points, broadcast info and the instrument chunk from
// libsndfile (checked with libsndfile), and the cue labels, RF64 cue points
// and AIFF markers and loops the tool writes itself (checked chunk by chunk,
// with libsndfile and ffprobe). The summary names what a type cannot hold.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>

#include "file_metadata.h"
#include "metadata_chunks.h"
#include "tarn_run.h"

namespace {

using tool_test::ScratchDir;

// Checks which metadata survives a tarn boost into each file type, and what is reported as lost.
// WriteRichWav builds an input through libsndfile, and WriteLabelledWav extends it byte by byte
// with cue labels. Results are read back in two ways: ReadCarried gives libsndfile's view, while
// Chunks and ChunkBody give the raw bytes, with ffprobe and sox as further readers. The last two
// tests skip the tool and call UnkeptMetadata and AddMissingMetadataChunks directly.
const StreamFormat kStereo16{44100, 2, SampleEncoding::Signed16};
// Must stay above the positions used below: the last cue point is at frame 15000 and the loop ends
// at 9000.
constexpr std::int64_t kFrames = 20000;

// Shell text: the single quotes keep values with spaces together when RunShell runs the command.
const char* const kTags =
    "-metadata title='Night Song' -metadata artist='The Band' -metadata comment='take 3' "
    "-metadata date=2024";

// The source is pasted into the command as it is, so it can be a file name or "-i - < file", which
// makes ffprobe read from standard input. The output is one TAG:key=value line for each tag found.
std::string FfprobeTags(const std::string& source)
{
    const auto probe = tool_test::RunShell(
        "ffprobe -v error -show_entries format_tags=title,artist,comment,date -of "
        "default=noprint_wrappers=1 " +
        source);
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    return probe.out;
}

TEST(Metadata, FfmpegTagsReachEveryTypeThatHoldsThem)
{
    ScratchDir dir;
    // The / of ScratchDir binds tighter than +, so the path is formed before it is joined to the
    // command.
    const auto made = tool_test::RunShell(std::string("ffmpeg -v error -nostdin -f lavfi -i sine=duration=1 -ac 2 ") +
                                          kTags + " -y " + dir / "in.wav");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Compared as one string, so the order of the tags counts as well as their values.
    const std::string all = "TAG:title=Night Song\nTAG:artist=The Band\nTAG:comment=take 3\nTAG:date=2024\n";
    struct Case {
        const char* output;
        std::string tags;
    };
    const Case cases[] = {
        {"out.wav", all},
        {"out.flac", all},
        {"out.caf", all},
        {"out.rf64", all},
        // AIFF has no date; ffprobe calls its artist the author.
        {"out.aiff", "TAG:title=Night Song\nTAG:comment=take 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const auto result = tool_test::RunTarn({"boost", dir / "in.wav", dir / c.output, "--boost", "2"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(FfprobeTags(dir / c.output), c.tags);
    }
    // ffmpeg's stream of unknown length, through tarn's own.
    const auto piped = tool_test::RunShell(std::string("ffmpeg -v error -nostdin -f lavfi -i sine=duration=1 -ac 2 ") +
                                           kTags + " -f wav - | " + TARN_TOOL +
                                           " boost - - --boost 2 2>/dev/null | cat > " + dir / "piped.wav");
    // The cat keeps tarn's output a pipe rather than a file, so tarn cannot seek back to complete
    // the header once the length is known.
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(FfprobeTags("-i - < " + dir / "piped.wav"), all);
}

// The values return in later checks: base note 60 is the first byte of AIFF's INST chunk, and the
// loop from 1000 to 9000 becomes two of its markers.
SF_INSTRUMENT Instrument()
{
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.detune = 3;
    instrument.velocity_lo = 1;
    instrument.velocity_hi = 127;
    instrument.key_lo = 10;
    instrument.key_hi = 100;
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = 1000;
    instrument.loops[0].end = 9000;
    instrument.loops[0].count = 0;
    return instrument;
}

// Only the description and originator are read back and compared; the other fields just fill the
// chunk.
SF_BROADCAST_INFO Broadcast()
{
    SF_BROADCAST_INFO broadcast{};
    std::strcpy(broadcast.description, "Morning news, second take");
    std::strcpy(broadcast.originator, "Studio 4");
    std::strcpy(broadcast.origination_date, "2024-05-01");
    std::strcpy(broadcast.origination_time, "07:30:00");
    broadcast.time_reference_low = 123456;
    return broadcast;
}

// The defaults stand for "absent": -1 is no valid note, and an empty loop means that the
// instrument has none or that there is no instrument.
struct Carried {
    std::vector<std::pair<std::uint32_t, std::string>> cues;  // position, label
    std::string description;
    std::string originator;
    int basenote = -1;
    std::vector<std::uint32_t> loop;  // start, end
};

// Each sf_command returns SF_TRUE only when the file has that kind of data, so what is absent
// keeps its default. A file that cannot be opened is recorded as a failure and gives an empty
// result.
Carried ReadCarried(const std::string& path)
{
    Carried carried;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr) return carried;
    SF_CUES cues{};
    // The cue's place is taken from sample_offset, the frame within the audio, and not from the
    // position field.
    if (sf_command(f, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
        for (std::uint32_t i = 0; i < cues.cue_count; ++i)
            carried.cues.emplace_back(cues.cue_points[i].sample_offset, cues.cue_points[i].name);
    SF_BROADCAST_INFO broadcast{};
    if (sf_command(f, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE) {
        carried.description = broadcast.description;
        carried.originator = broadcast.originator;
    }
    SF_INSTRUMENT instrument{};
    if (sf_command(f, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
        carried.basenote = instrument.basenote;
        // Only the first loop is kept, as the inputs written here have just one.
        if (instrument.loop_count > 0) carried.loop = {instrument.loops[0].start, instrument.loops[0].end};
    }
    sf_close(f);
    return carried;
}

// A WAV with two labelled cue points, broadcast info and a looped
// instrument, written by libsndfile.
void WriteRichWav(const std::string& path)
{
    SF_INFO info{};
    info.samplerate = kStereo16.sampleRate;
    info.channels = kStereo16.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    SF_BROADCAST_INFO broadcast = Broadcast();
    // Metadata is set before any audio is written, because libsndfile writes the header with the
    // first samples and refuses broadcast info after that.
    EXPECT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
    SF_INSTRUMENT instrument = Instrument();
    EXPECT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    SF_CUES cues{};
    cues.cue_count = 2;
    const std::pair<std::uint32_t, const char*> points[] = {{500, "verse"}, {15000, "chorus"}};
    for (std::uint32_t i = 0; i < 2; ++i) {
        SF_CUE_POINT& p = cues.cue_points[i];
        // The ids start at 1, and WriteLabelledWav refers to the same ids 1 and 2 in its labels.
        p.indx = static_cast<std::int32_t>(i + 1);
        p.position = points[i].first;
        p.fcc_chunk = 0x61746164;  // "data"
        p.sample_offset = points[i].first;
        std::strcpy(p.name, points[i].second);
    }
    EXPECT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    const std::vector<int> ints =
        tool_test::ToLibsndfileInts(tool_test::TestSignal(kStereo16, kFrames), kStereo16.encoding);
    // sf_writef_int counts frames, not samples: 20000 stereo frames take 40000 ints from the
    // vector.
    EXPECT_EQ(sf_writef_int(f, ints.data(), kFrames), kFrames);
    sf_close(f);
}

TEST(Metadata, CuesBroadcastInfoAndInstrumentAreKept)
{
    ScratchDir dir;
    WriteRichWav(dir / "in.wav");
    const Carried in = ReadCarried(dir / "in.wav");
    // The input is checked first. Otherwise metadata missing on both sides would compare as equal,
    // and the test would pass without showing anything.
    ASSERT_EQ(in.cues.size(), 2u);
    ASSERT_EQ(in.description, "Morning news, second take");
    ASSERT_EQ(in.basenote, 60);

    // WAV holds it all (libsndfile keeps no cue labels); RF64 the broadcast
    // info alone.
    struct Case {
        const char* output;
        bool all;
    };
    for (const Case c : {Case{"out.wav", true}, Case{"out.rf64", false}}) {
        SCOPED_TRACE(c.output);
        const auto result = tool_test::RunTarn({"boost", dir / "in.wav", dir / c.output, "--boost", "2"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Carried out = ReadCarried(dir / c.output);
        EXPECT_EQ(out.description, in.description);
        EXPECT_EQ(out.originator, in.originator);
        // RF64 is checked for broadcast info only; the checks below are for the type that holds
        // everything.
        if (!c.all) continue;
        EXPECT_EQ(out.cues, in.cues);
        EXPECT_EQ(out.basenote, in.basenote);
        EXPECT_EQ(out.loop, in.loop);
    }
}

// The file's top-level chunks after its 12-byte header: id and body.
std::vector<std::pair<std::string, tool_test::Bytes>> Chunks(const std::string& path, bool bigEndian)
{
    const tool_test::Bytes file = tool_test::ReadFile(path);
    std::vector<std::pair<std::string, tool_test::Bytes>> chunks;
    // The header is a four-byte id, a four-byte size and a four-byte form type.
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        // In RF64 a size of 0xFFFFFFFF says that the real one is elsewhere. The ds64 body holds
        // the RIFF size in bytes 0 to 7 and the data size in bytes 8 to 15, each with its low word
        // first.
        std::uint64_t size = bigEndian ? riff::Be32(&file[at + 4]) : riff::Le32(&file[at + 4]);
        // RF64's data size is in its ds64 chunk.
        if (!chunks.empty() && chunks[0].first == "ds64" && size == 0xFFFFFFFF)
            size = riff::Le32(&chunks[0].second[8]) | (std::uint64_t{riff::Le32(&chunks[0].second[12])} << 32);
        // A chunk that claims more than the file holds ends the walk, and the position check after
        // the loop then fails.
        if (at + 8 + size > file.size()) break;
        chunks.emplace_back(std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                                        file.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                            tool_test::Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                             file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size)));
        // An odd chunk is followed by a pad byte that its size leaves out: a body of 3 bytes moves
        // on by 8 + 3 + 1 = 12.
        at += 8 + size + size % 2;
    }
    // The chunks must fill the file exactly, so stray bytes at the end or a missing last pad byte
    // are failures.
    EXPECT_EQ(at, file.size()) << path;
    return chunks;
}

// Returns the first chunk with that id. A missing one is recorded as a failure and gives an empty
// body, so callers must check the size before they index into it.
tool_test::Bytes ChunkBody(const std::string& path, const std::string& id, bool bigEndian = false)
{
    for (const auto& [name, body] : Chunks(path, bigEndian))
        if (name == id) return body;
    ADD_FAILURE() << path << " has no " << id;
    return {};
}

// The rich WAV with its cue points labelled, as a LIST adtl after its
// audio (libsndfile writes no labels of its own).
void WriteLabelledWav(const std::string& path)
{
    WriteRichWav(path);
    tool_test::Bytes file = tool_test::ReadFile(path);
    // The four zeros are the list's size, filled in once the labels are added.
    tool_test::Bytes list = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'a', 'd', 't', 'l'};
    const std::pair<std::uint8_t, const char*> labels[] = {{1, "verse"}, {2, "chorus"}};
    for (const auto& [id, text] : labels) {
        // A label holds the cue's id, the text and its terminating zero: 4 + 5 + 1 = 10 for
        // "verse" and 4 + 6 + 1 = 11 for "chorus", which therefore needs a pad byte.
        const std::size_t size = 4 + std::strlen(text) + 1;
        // The size and the id are written as one low byte and three zeros, which is enough only
        // while both stay below 256.
        list.insert(list.end(), {'l', 'a', 'b', 'l', static_cast<std::uint8_t>(size), 0, 0, 0, id, 0, 0, 0});
        list.insert(list.end(), text, text + std::strlen(text) + 1);
        if (size % 2 != 0) list.push_back(0);
    }
    // The size leaves out the id and the size field itself: 12 + 18 + 20 = 50 bytes in all, so 42
    // is stored. The pad byte inside the list counts.
    list[4] = static_cast<std::uint8_t>(list.size() - 8);
    file.insert(file.end(), list.begin(), list.end());
    // The RIFF size covers the whole file but its first 8 bytes, so it must be written anew after
    // the list is appended, or readers may stop before the labels.
    const auto riffSize = static_cast<std::uint32_t>(file.size() - 8);
    for (int b = 0; b < 4; ++b) file[4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(riffSize >> (8 * b));
    tool_test::WriteFile(path, file);
}

// Cue labels in WAV, cue points and labels in RF64, markers and loops in
// AIFF, written by the tool where libsndfile does not; the summary names
// what a type cannot hold.
TEST(Metadata, CueLabelsMarkersAndLoopsWhereTheTypeHoldsThem)
{
    ScratchDir dir;
    WriteLabelledWav(dir / "in.wav");
    const Carried in = ReadCarried(dir / "in.wav");
    // Confirms that libsndfile reads the hand-made labels, so that a label missing later was lost
    // by the tool.
    ASSERT_EQ(in.cues, (std::vector<std::pair<std::uint32_t, std::string>>{{500, "verse"}, {15000, "chorus"}}));

    struct Case {
        const char* output;
        const char* notKept;  // "": the key is left out
    };
    const Case cases[] = {
        {"out.wav", ""},
        {"out.rf64", "instrument"},
        {"out.aiff", "broadcast_info"},
        {"out.w64", "cue_points,cue_labels,broadcast_info,instrument"},
        {"out.flac", "cue_points,cue_labels,broadcast_info,instrument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const auto result = tool_test::RunTarn({"boost", dir / "in.wav", dir / c.output, "--boost", "2"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto summary = tool_test::ParseSummary(result.out);
        // An absent key is compared as an empty string, so for out.wav the summary must name
        // nothing.
        EXPECT_EQ(summary.count("metadata_not_kept") ? summary.at("metadata_not_kept") : "", c.notKept);
        // The count is in samples, two for each frame. Added chunks must neither cut the audio
        // short nor be read as part of it.
        EXPECT_EQ(tool_test::ReadWithLibsndfile(dir / c.output).size(), 2u * kFrames);
    }
    EXPECT_EQ(ReadCarried(dir / "out.wav").cues, in.cues);

    // RF64: libsndfile reads no cue chunk there; ffmpeg does, labels too.
    const tool_test::Bytes cue = ChunkBody(dir / "out.rf64", "cue ");
    // A cue chunk is a four-byte count and 24 bytes for each point, here 52. The size is asserted
    // because the checks below index into the body.
    ASSERT_EQ(cue.size(), 4u + 2 * 24);
    EXPECT_EQ(riff::Le32(&cue[0]), 2u);
    // The sample offset is the last field of a record, 20 bytes in. The second record starts at 4
    // + 24, so its offset is at byte 48.
    EXPECT_EQ(riff::Le32(&cue[4 + 20]), 500u);
    EXPECT_EQ(riff::Le32(&cue[4 + 24 + 20]), 15000u);
    const auto chapters = tool_test::RunShell(
        "ffprobe -v error -show_entries chapter=start:chapter_tags=title -of "
        "csv=p=0 " +
        dir / "out.rf64");
    EXPECT_EQ(chapters.out, "500,verse\n15000,chorus\n") << chapters.err;

    // AIFF: named markers for the cue points, then the loop's ends, which
    // the instrument chunk names; libsndfile reads the loop back.
    const tool_test::Bytes mark = ChunkBody(dir / "out.aiff", "MARK", true);
    // After a two-byte count, each marker has a two-byte id, a four-byte position and a name led
    // by its length. Length byte and name together are padded to an even size: "verse" takes 6
    // bytes and needs none, "chorus" takes 7 and gets a zero, and an empty name is two zeros.
    const tool_test::Bytes expectedMarks = {0,   4,                                                    // markers
                                            0,   1, 0, 0, 0x01, 0xF4, 5,    'v',  'e', 'r', 's', 'e',  // 500
                                            0,   2, 0, 0, 0x3A, 0x98, 6,    'c',  'h', 'o', 'r', 'u',
                                            's', 0, 0, 3, 0,    0,    0x03, 0xE8, 0,   0,  // loop start 1000
                                            0,   4, 0, 0, 0x23, 0x28, 0,    0};            // loop end 9000
    EXPECT_TRUE(mark == expectedMarks);
    const tool_test::Bytes inst = ChunkBody(dir / "out.aiff", "INST", true);
    ASSERT_EQ(inst.size(), 20u);
    EXPECT_EQ(inst[0], 60);
    // The sustain loop follows the six note and velocity bytes and the two-byte gain. It is play
    // mode 1, forward, from marker 3 to marker 4, so these ids must match the markers above.
    EXPECT_TRUE(tool_test::Bytes(inst.begin() + 8, inst.begin() + 14) == (tool_test::Bytes{0, 1, 0, 3, 0, 4}));
    // Reading the loop back as frames shows that libsndfile can resolve the marker ids to their
    // positions.
    const Carried aiff = ReadCarried(dir / "out.aiff");
    EXPECT_EQ(aiff.basenote, 60);
    EXPECT_EQ(aiff.loop, in.loop);
    const auto sox = tool_test::RunShell("sox " + dir / "out.aiff" + " -n stat");
    EXPECT_EQ(sox.exitCode, 0) << sox.err;

    // A WAV to a pipe keeps the strings alone; JSON names the rest too.
    const auto piped = tool_test::RunShell(std::string(TARN_TOOL) + " boost " + dir / "in.wav" +
                                           " - --boost 2 --json 2>&1 >/dev/null");
    // In the command, 2>&1 comes before >/dev/null, so standard error is captured and only the
    // audio is thrown away. The other order would discard both.
    EXPECT_NE(piped.out.find("\"metadata_not_kept\":\"cue_points,cue_labels,broadcast_info,instrument\""),
              std::string::npos)
        << piped.out;
}

SF_CUE_POINT Cue(std::int32_t id, std::uint32_t frame, const char* name)
{
    SF_CUE_POINT cue{};
    cue.indx = id;
    cue.position = frame;
    cue.sample_offset = frame;
    std::strcpy(cue.name, name);
    return cue;
}

// What each writer cannot keep, item by item, at the edges of what it holds.
TEST(Metadata, WhatEachTypeCannotKeep)
{
    FileMetadata strings;
    strings.strings = {{SF_STR_TITLE, "t"}, {SF_STR_DATE, "2024"}, {SF_STR_LICENSE, "cc"}};
    // One cue has no label and the other has one, so points and labels are both there to be
    // reported.
    FileMetadata cues;
    cues.cues = {Cue(1, 10, ""), Cue(2, 20, "two")};
    FileMetadata loops;
    loops.instrument = Instrument();
    // AIFF's instrument chunk has room for two loops, sustain and release, so three are one too
    // many.
    loops.instrument->loop_count = 3;
    FileMetadata backward;
    backward.instrument = Instrument();
    // AIFF knows forward and forward-backward loops but no purely backward one, while WAV can
    // store it.
    backward.instrument->loops[0].mode = SF_LOOP_BACKWARD;
    struct Case {
        // A reference, so the metadata objects above must outlive the table.
        const FileMetadata& metadata;
        int format;
        MetadataWriter writer;
        const char* notKept;
    };
    // The result can differ by writer as well as by type: AIFF keeps cue points in a file but not
    // through a pipe. It can also be partial: AIFF loses only the loops of an instrument, RF64 the
    // whole instrument.
    const Case cases[] = {
        {strings, SF_FORMAT_WAV, MetadataWriter::File, "license"},
        {strings, SF_FORMAT_AIFF, MetadataWriter::File, "date,license"},
        {strings, SF_FORMAT_FLAC, MetadataWriter::Pipe, ""},
        {strings, SF_FORMAT_W64, MetadataWriter::File, "title,date,license"},
        {strings, SF_FORMAT_WAV, MetadataWriter::WaveStream, "license"},
        {cues, SF_FORMAT_RF64, MetadataWriter::File, ""},
        {cues, SF_FORMAT_AIFF, MetadataWriter::Pipe, "cue_points,cue_labels"},
        {cues, SF_FORMAT_CAF, MetadataWriter::File, "cue_points,cue_labels"},
        {loops, SF_FORMAT_WAV, MetadataWriter::File, ""},
        {loops, SF_FORMAT_AIFF, MetadataWriter::File, "instrument_loops"},
        {backward, SF_FORMAT_AIFF, MetadataWriter::File, "instrument_loops"},
        {backward, SF_FORMAT_WAV, MetadataWriter::File, ""},
        {backward, SF_FORMAT_RF64, MetadataWriter::File, "instrument"},
    };
    for (const Case& c : cases) {
        // The row's index, since the rows have no names.
        SCOPED_TRACE(std::to_string(&c - cases));
        EXPECT_EQ(UnkeptMetadata(c.metadata, c.format | SF_FORMAT_PCM_16, c.writer), c.notKept);
    }
}

// A file whose last chunk is odd gets its pad byte before the new chunks,
// and its RIFF size counts them.
TEST(Metadata, ChunksAfterAnOddLastChunkStartEven)
{
    ScratchDir dir;
    // The data chunk has 3 bytes and no pad byte, so the file is 23 bytes long and its RIFF size
    // is 4 + 8 + 3 = 15.
    const tool_test::Bytes file = {'R', 'I', 'F', 'F', 15, 0, 0, 0, 'W', 'A', 'V', 'E',
                                   'd', 'a', 't', 'a', 3,  0, 0, 0, 1,   2,   3};
    tool_test::WriteFile(dir / "odd.wav", file);
    FileMetadata metadata;
    // The id 7 differs from the cue's place in the list, so the label must carry the id and not an
    // index.
    metadata.cues = {Cue(7, 1, "x")};
    // Opened for reading and writing, since the chunks are added to the existing file in place.
    const int fd = open((dir / "odd.wav").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    AddMissingMetadataChunks(fd, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, metadata, "'odd.wav'");
    close(fd);
    const tool_test::Bytes out = tool_test::ReadFile(dir / "odd.wav");
    // The label's size is 4 + 1 + 1 = 6, and the list's is 4 + 8 + 6 = 18. Only the labels are
    // expected here, with no cue chunk.
    const tool_test::Bytes list = {'L', 'I', 'S', 'T', 18, 0, 0, 0, 'a', 'd', 't', 'l', 'l',
                                   'a', 'b', 'l', 6,   0,  0, 0, 7, 0,   0,   0,   'x', 0};
    tool_test::Bytes expected = file;
    // The pad byte goes between the data and the list, while the data chunk's own size stays 3.
    expected.push_back(0);
    expected.insert(expected.end(), list.begin(), list.end());
    // 23 + 1 + 26 = 50 bytes give a RIFF size of 42, so only the lowest byte of the field changes.
    expected[4] = static_cast<std::uint8_t>(expected.size() - 8);
    EXPECT_TRUE(out == expected);
}

}  // namespace
