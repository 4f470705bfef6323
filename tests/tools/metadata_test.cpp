// What the input carries besides its samples reaches the output, where its
// type can hold it: INFO strings from ffmpeg (checked with ffprobe, also
// through a pipe), and cue points, broadcast info and the instrument chunk
// from libsndfile (checked with libsndfile).

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>

#include "tarn_run.h"

namespace {

using tool_test::ScratchDir;

// WriteRichWav takes its rate, channel count and sample conversion from here but names
// SF_FORMAT_PCM_16 itself, so a change of encoding has to be made in both places.
const StreamFormat kStereo16{44100, 2, SampleEncoding::Signed16};
// Long enough to hold the cue points at 500 and 15000 and the loop from 1000 to 9000; a shorter
// file would put some of them past its end.
constexpr std::int64_t kFrames = 20000;

// The single quotes are for the shell, which keeps 'Night Song' as one argument. There is no space
// at either end, so callers add their own.
const char* const kTags =
    "-metadata title='Night Song' -metadata artist='The Band' -metadata comment='take 3' "
    "-metadata date=2024";

// The source goes into the shell command unquoted, so it can be a plain path or an input with a
// redirection such as "-i - < file". A path with spaces would be split.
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
    const auto made = tool_test::RunShell(std::string("ffmpeg -v error -nostdin -f lavfi -i sine=duration=1 -ac 2 ") +
                                          kTags + " -y " + dir / "in.wav");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Compared as one whole string, so a missing, extra or reordered line fails as surely as a
    // wrong value.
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
    // By default a shell pipeline reports the status of its last command, here cat, so a failure
    // of ffmpeg or tarn shows up in the tag comparison that follows.
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(FfprobeTags("-i - < " + dir / "piped.wav"), all);
}

SF_INSTRUMENT Instrument()
{
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.detune = 3;
    instrument.velocity_lo = 1;
    instrument.velocity_hi = 127;
    instrument.key_lo = 10;
    instrument.key_hi = 100;
    // Matches the one entry filled in below; ReadCarried looks at loops[0] only when this count is
    // above zero.
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = 1000;
    instrument.loops[0].end = 9000;
    instrument.loops[0].count = 0;
    return instrument;
}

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

// The defaults mean "not found in the file": empty strings and lists, and a basenote of -1, which
// the 60 written by Instrument cannot be mistaken for.
struct Carried {
    std::vector<std::pair<std::uint32_t, std::string>> cues;  // position, label
    std::string description;
    std::string originator;
    int basenote = -1;
    std::vector<std::uint32_t> loop;  // start, end
};

Carried ReadCarried(const std::string& path)
{
    Carried carried;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // A function that returns a value cannot use ASSERT, so the failure is recorded here and the
    // next line returns the defaults.
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr) return carried;
    SF_CUES cues{};
    // Anything but SF_TRUE means there were no cues to read, and the list stays empty. The two
    // queries below work the same way.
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
    // This leaves only the helper, not the calling test, which is then stopped by its own check on
    // the number of cues.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    SF_BROADCAST_INFO broadcast = Broadcast();
    // The broadcast info, instrument and cues are all set before the first sample is written,
    // because libsndfile puts the header ahead of the audio.
    EXPECT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
    SF_INSTRUMENT instrument = Instrument();
    EXPECT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    SF_CUES cues{};
    cues.cue_count = 2;
    const std::pair<std::uint32_t, const char*> points[] = {{500, "verse"}, {15000, "chorus"}};
    for (std::uint32_t i = 0; i < 2; ++i) {
        SF_CUE_POINT& p = cues.cue_points[i];
        // Identifiers count from 1, so "verse" at 500 gets 1 and "chorus" at 15000 gets 2.
        p.indx = static_cast<std::int32_t>(i + 1);
        p.position = points[i].first;
        p.fcc_chunk = 0x61746164;  // "data"
        // This is the position ReadCarried reads back.
        p.sample_offset = points[i].first;
        std::strcpy(p.name, points[i].second);
    }
    EXPECT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    const std::vector<int> ints =
        tool_test::ToLibsndfileInts(tool_test::TestSignal(kStereo16, kFrames), kStereo16.encoding);
    // Counts frames, not single values: 20000 stereo frames take 40000 ints.
    EXPECT_EQ(sf_writef_int(f, ints.data(), kFrames), kFrames);
    // Closing completes the file, so it must come before ReadCarried opens it.
    sf_close(f);
}

TEST(Metadata, CuesBroadcastInfoAndInstrumentAreKept)
{
    ScratchDir dir;
    WriteRichWav(dir / "in.wav");
    // The expected values are what libsndfile reads back from the input, not the literals written,
    // so a detail libsndfile itself drops is not blamed on tarn.
    const Carried in = ReadCarried(dir / "in.wav");
    // Without these checks an input that had lost its metadata would match an equally empty
    // output, and the test would pass without testing anything.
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
        // RF64 is done after the broadcast info; the cues, basenote and loop are compared for WAV
        // alone.
        if (!c.all) continue;
        EXPECT_EQ(out.cues, in.cues);
        EXPECT_EQ(out.basenote, in.basenote);
        EXPECT_EQ(out.loop, in.loop);
    }
}

}  // namespace
