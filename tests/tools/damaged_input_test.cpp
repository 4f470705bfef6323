// Damaged containers of every type tarn reads: each is refused with its
// reason, one line, exit 1, and no output created or changed. Files whose
// header leaves the length open (as a writer to a pipe leaves it) are read to
// their end instead. The check's answer for a stream's head is tested on its
// own.

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "container_layout.h"
#include "tarn_run.h"

namespace {

using tool_test::Bytes;
using tool_test::ScratchDir;

// Several expected messages spell out numbers that follow from this: 12000 bytes of samples, and
// counts of 2999, 3001 and 1500 frames. Change it and those texts must change too.
constexpr std::int64_t kFrames = 3000;
const StreamFormat kStereo16{44100, 2, SampleEncoding::Signed16};
// Two channels of 2 bytes each. The messages about 4-byte frames rest on it.
constexpr std::size_t kBlockAlign = 4;
const Bytes kOldOutput = {'o', 'l', 'd', '\n'};

// A whole file of kFrames stereo 16-bit frames, written by libsndfile.
Bytes Written(int sfFormat)
{
    // The caller passes the container, with a byte order if wanted, and the 16-bit sample type is
    // added here. The file is read back into memory, so the helpers below can alter its bytes
    // freely.
    const ScratchDir dir;
    const std::string path = dir / "whole";
    tool_test::WriteWithLibsndfile(path, sfFormat | SF_FORMAT_PCM_16, kStereo16,
                                   tool_test::TestSignal(kStereo16, kFrames));
    return tool_test::ReadFile(path);
}

// This is a plain byte search and not a walk over chunks, so the first match counts; it suits ids
// that stand ahead of the samples. The id must be in the file. The result points at the id itself:
// in RIFF and AIFF files the size follows 4 bytes on and the chunk's body 8 bytes on.
std::size_t Find(const Bytes& file, const char* id, std::size_t from = 0)
{
    const auto at = std::search(file.begin() + static_cast<std::ptrdiff_t>(from), file.end(), id, id + 4);
    EXPECT_NE(at, file.end()) << id;
    return static_cast<std::size_t>(at - file.begin());
}

// Overwrites four bytes in place and never grows the file, so `at` + 4 must lie within it. The
// value 100 is stored as 64 00 00 00 in hexadecimal, or as 00 00 00 64 with bigEndian.
void Put32(Bytes& file, std::size_t at, std::uint32_t v, bool bigEndian = false)
{
    for (int i = 0; i < 4; ++i)
        file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (bigEndian ? 24 - 8 * i : 8 * i));
}

Bytes Cut(Bytes file, std::size_t keep)
{
    file.resize(keep);
    return file;
}

Bytes CutTwoThirds(Bytes file) { return Cut(std::move(file), file.size() * 2 / 3); }

// A plain WAV (RIFF, 'fmt ', 'data') with the RIFF size set to agree with
// the bytes after any change.
Bytes Wav() { return Written(SF_FORMAT_WAV); }
// The RIFF size counts what follows the first 8 bytes, so a file of 12044 bytes declares 12036.
Bytes WithRiffSize(Bytes file)
{
    Put32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
    return file;
}
// The chunk goes at the very end, and the RIFF size is corrected to take it in, so the added chunk
// is the one thing a reader can object to.
Bytes WithChunk(Bytes file, const Bytes& chunk)
{
    file.insert(file.end(), chunk.begin(), chunk.end());
    return WithRiffSize(std::move(file));
}
// The format chunk hidden under another id: the data chunk comes first.
Bytes WithoutFormat(Bytes file)
{
    // The size field is left alone, so a reader can still step over the renamed chunk to the next
    // one.
    std::copy_n("JUNK", 4, file.begin() + static_cast<std::ptrdiff_t>(Find(file, "fmt ")));
    return file;
}
// A chunk header that declares no bytes, and so is complete as it stands.
const Bytes kEmptyData = {'d', 'a', 't', 'a', 0, 0, 0, 0};

// The sizes a writer to a pipe leaves: 0xFFFFFFFF for RIFF and data.
Bytes WithUnknownSizes(Bytes file, std::uint32_t marker = 0xFFFFFFFF)
{
    // Both size fields get the same marker. The default means that the length is unknown; callers
    // also pass 0 to get a header whose sizes were never filled in.
    Put32(file, 4, marker);
    Put32(file, Find(file, "data") + 4, marker);
    return file;
}

// Whatever does not start with FORM is handled as little-endian RIFF by the helpers below, so pass
// them just WAV and AIFF files.
bool IsAiff(const Bytes& file) { return std::equal(file.begin(), file.begin() + 4, "FORM"); }

// The container's size after a change, in its own byte order.
Bytes WithContainerSize(Bytes file)
{
    Put32(file, 4, static_cast<std::uint32_t>(file.size() - 8), IsAiff(file));
    return file;
}

// The sample rate set to 0: a WAV's 32-bit field, an AIFF's 80-bit float.
Bytes WithZeroRate(Bytes file)
{
    if (!IsAiff(file)) {
        // The rate stands 4 bytes into the format chunk's body, after the format tag and the
        // channel count, hence 8 + 4 = 12 from the id.
        Put32(file, Find(file, "fmt ") + 12, 0);
        return file;
    }
    // In COMM the rate comes after the 8-byte chunk header, 2 bytes of channels, 4 of frame count
    // and 2 of sample size, hence 16.
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(Find(file, "COMM") + 16), 10, 0);
    return file;
}

Bytes WithZeroed(Bytes file, std::size_t at, std::size_t bytes)
{
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at), bytes, 0);
    return file;
}

// `bytes` zeros `offset` bytes after the id `id`.
Bytes WithZeroedAfter(Bytes file, const char* id, std::size_t offset, std::size_t bytes)
{
    // The position is worked out first, since the next line moves the bytes away.
    const std::size_t at = Find(file, id) + offset;
    return WithZeroed(std::move(file), at, bytes);
}

Bytes WithNoChannels(Bytes file)
{
    // The channel count comes first in COMM's body, but after the 2-byte format tag in the WAV
    // format chunk. It takes two bytes in both, and zero reads the same in either byte order.
    const std::size_t at = IsAiff(file) ? Find(file, "COMM") + 8 : Find(file, "fmt ") + 10;
    file[at] = 0;
    file[at + 1] = 0;
    return file;
}

// A chunk of 3 bytes with no pad byte after it, before the chunk `next`.
Bytes WithOddChunkBefore(Bytes file, const char* next)
{
    // The size stays 0 at first because its byte order depends on the container. With 11 bytes in
    // all, the chunk leaves the next id at the place of the pad byte, so a reader that skips a pad
    // would start one byte into that id.
    const Bytes note = {'n', 'o', 't', 'e', 0, 0, 0, 0, 'a', 'b', 'c'};
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(Find(file, next)), note.begin(), note.end());
    Bytes sized = WithContainerSize(std::move(file));
    Put32(sized, Find(sized, "note") + 4, 3, IsAiff(sized));
    return sized;
}

// The bytes come from a function, so files are built when a test runs and not while the table is
// initialised. The message is a part of the expected error text, not all of it.
struct DamagedCase {
    const char* name;
    std::function<Bytes()> make;
    const char* message;
};

const DamagedCase kDamaged[] = {
    {"wav_second_empty_data", [] { return WithChunk(Wav(), kEmptyData); },
     "is corrupt: it holds a second 'data' chunk"},
    {"wav_empty_data_past_riff_end",
     [] {
         // Unlike the case before, the RIFF size is not corrected, so the second data chunk lies
         // outside what the header declares and must be noticed all the same.
         Bytes file = Wav();
         file.insert(file.end(), kEmptyData.begin(), kEmptyData.end());
         return file;
     },
     "is corrupt: it holds a second 'data' chunk"},
    {"wav_second_format",
     [] {
         const Bytes file = Wav();
         const std::size_t fmt = Find(file, "fmt ");
         // The 24 bytes are the 8-byte chunk header and a 16-byte body, so the added chunk is an
         // exact copy of the first.
         return WithChunk(file, Bytes(file.begin() + static_cast<std::ptrdiff_t>(fmt), file.begin() + fmt + 24));
     },
     "is corrupt: it holds a second format chunk"},
    {"wav_data_before_format",
     [] {
         // The original format chunk becomes JUNK and a valid one is added after the samples: PCM,
         // 2 channels, 44100 Hz, 176400 bytes per second, 4-byte frames, 16 bits. A format does
         // exist, so its place is the sole complaint.
         return WithChunk(WithoutFormat(Wav()), Bytes{'f',  'm',  't', ' ', 16,   0,    0, 0, 1, 0, 2,  0,
                                                      0x44, 0xAC, 0,   0,   0x10, 0xB1, 2, 0, 4, 0, 16, 0});
     },
     "is corrupt: its 'data' chunk comes before any format chunk"},
    {"wav_riff_size_short_and_truncated",
     [] {
         Bytes file = CutTwoThirds(Wav());
         // The RIFF size is now smaller than the file, so it gives no hint of missing bytes. The
         // data chunk's own size has to reveal them.
         Put32(file, 4, 100);
         return file;
     },
     "is truncated: its 'data' chunk declares 12000 bytes, only 7985 follow"},
    {"wav_riff_size_short_of_data",
     [] {
         Bytes file = Wav();
         // The data id stands at byte 36, so the size is set to 28. With the 8 bytes it does not
         // count, the declared end is 36, exactly where the data chunk begins.
         Put32(file, 4, static_cast<std::uint32_t>(Find(file, "data") - 8));
         return file;
     },
     "is corrupt: its 'data' chunk lies past the 36 bytes its header declares"},
    {"wav_zero_sizes", [] { return WithUnknownSizes(Wav(), 0); }, "its RIFF and 'data' sizes are 0"},
    {"wav_unknown_sizes_partial_frame", [] { return Cut(WithUnknownSizes(Wav()), Wav().size() - 1); },
     "not a whole number of 4-byte frames"},
    {"wav_unknown_riff_real_data_size_too_large",
     [] {
         // The RIFF size stays open while the data size becomes a real number, 2 to the power 30.
         // An open outer size must not switch off the check of the inner one.
         Bytes file = WithUnknownSizes(Wav());
         Put32(file, Find(file, "data") + 4, 1u << 30);
         return file;
     },
     "is truncated: its 'data' chunk declares 1073741824 bytes"},
    {"rifx_truncated", [] { return CutTwoThirds(Written(SF_FORMAT_WAV | SF_ENDIAN_BIG)); },
     "is truncated: its header declares"},
    {"rf64_truncated", [] { return CutTwoThirds(Written(SF_FORMAT_RF64)); }, "is truncated"},
    {"rf64_count_disagrees",
     [] {
         Bytes file = Written(SF_FORMAT_RF64);
         // In ds64 the 8-byte chunk header is followed by two 64-bit sizes, RIFF and data, and
         // then by the sample count. Its low half is set to 2999.
         Put32(file, Find(file, "ds64") + 8 + 16, kFrames - 1);
         return file;
     },
     "is corrupt: its 'ds64' chunk counts 2999 frames, its 'data' chunk holds 3000"},
    {"w64_truncated", [] { return CutTwoThirds(Written(SF_FORMAT_W64)); }, "is truncated: its header declares"},
    {"w64_chunk_truncated",
     [] {
         Bytes file = CutTwoThirds(Written(SF_FORMAT_W64));
         // A W64 file starts with a 16-byte id and then its 64-bit total size, which includes the
         // header. Making it agree with the cut file leaves the data chunk's size as the sign of
         // truncation.
         Put32(file, 16, static_cast<std::uint32_t>(file.size()));
         return file;
     },
     "is truncated: its 'data' chunk declares"},
    {"aiff_counts_more_frames",
     [] {
         Bytes file = Written(SF_FORMAT_AIFF);
         // The frame count follows the 8-byte chunk header and the 2-byte channel count, and AIFF
         // stores it big-endian.
         Put32(file, Find(file, "COMM") + 10, kFrames + 1, true);
         return file;
     },
     "is truncated: its 'COMM' chunk counts 3001 frames, its 'SSND' chunk holds 3000"},
    {"aiff_counts_fewer_frames",
     [] {
         Bytes file = Written(SF_FORMAT_AIFF);
         Put32(file, Find(file, "COMM") + 10, kFrames - 1, true);
         return file;
     },
     "is corrupt: its 'COMM' chunk counts 2999 frames, its 'SSND' chunk holds 3000"},
    {"aiff_samples_off_by_a_byte",
     [] {
         // An offset of 1 skips one of the 12000 sample bytes, and the 11999 left do not divide by
         // 4.
         Bytes file = Written(SF_FORMAT_AIFF);
         Put32(file, Find(file, "SSND") + 8, 1, true);  // the samples' offset in the chunk
         return file;
     },
     "is corrupt: its 'SSND' chunk holds 11999 bytes of samples, not a whole number of 4-byte frames"},
    {"aiff_truncated", [] { return CutTwoThirds(Written(SF_FORMAT_AIFF)); }, "is truncated: its header declares"},
    {"caf_truncated", [] { return CutTwoThirds(Written(SF_FORMAT_CAF)); }, "is truncated: its 'data' chunk declares"},
    {"au_truncated", [] { return CutTwoThirds(Written(SF_FORMAT_AU)); }, "is truncated: its header declares 12000"},
    {"au_unknown_size_audio_past_the_end",
     [] {
         // The AU header holds the audio's start at byte 4 and its length at byte 8. The length is
         // marked unknown, so the start alone can show the fault: 12024 + 100 = 12124.
         Bytes file = Written(SF_FORMAT_AU);
         Put32(file, 4, static_cast<std::uint32_t>(file.size() + 100), true);
         Put32(file, 8, 0xFFFFFFFF, true);
         return file;
     },
     "is truncated: its header puts the audio at byte 12124, the file holds 12024"},
    {"flac_metadata_only",
     [] {
         const Bytes file = Written(SF_FORMAT_FLAC);
         // Each block's length is the 24-bit big-endian number after its flag byte. The body reads
         // the flag before the loop step moves past the block, so the flagged block is stepped
         // over too, and `end` stops at the first audio frame.
         std::size_t end = 4;  // "fLaC", then blocks of a 4-byte header, the last flagged in its top bit
         for (bool last = false; !last; end += 4 + ((file[end + 1] << 16) | (file[end + 2] << 8) | file[end + 3]))
             last = (file[end] & 0x80) != 0;
         return Cut(file, end);
     },
     "is truncated: its metadata counts 3000 frames, and no audio follows"},
    // Cut inside its one frame: the decoder finds it.
    {"flac_cut_in_its_frames", [] { return CutTwoThirds(Written(SF_FORMAT_FLAC)); }, "is truncated or corrupt"},
    {"flac_counts_fewer_frames",
     [] {
         Bytes file = Written(SF_FORMAT_FLAC);
         // The first 4 is the fLaC marker and the second the block header; the low half of the
         // sample count then starts 14 bytes into STREAMINFO.
         Put32(file, 4 + 4 + 14, kFrames / 2, true);  // STREAMINFO's sample count, low 32 bits
         return file;
     },
     "is corrupt: its STREAMINFO counts 1500 frames, its audio runs to 3000"},
    // libsndfile loops for ever on it.
    {"list_entry_past_the_list",
     [] {
         // The list declares 16 bytes: INFO, the inner id, its size and 4 filler bytes, which
         // makes 24 with the list's own header. The inner size, 0xFFFFFFF3, is the 4294967283 in
         // the message.
         Bytes list = {'L', 'I', 'S', 'T', 16, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 0xF3, 0xFF, 0xFF, 0xFF};
         list.resize(24, 'x');
         Bytes file = Written(SF_FORMAT_RF64);
         file.insert(file.begin() + static_cast<std::ptrdiff_t>(Find(file, "data")), list.begin(), list.end());
         // An RF64 file keeps its real RIFF size in ds64, so the inserted list is accounted for
         // there, and the bad entry remains the one fault.
         Put32(file, Find(file, "ds64") + 8, static_cast<std::uint32_t>(file.size() - 8));
         return file;
     },
     "is corrupt: its 'LIST' chunk holds a 'ISFT' chunk of 4294967283 bytes, which runs past the list's end"},
    // libsndfile's words for these were "SF_INFO struct incomplete", and
    // an AIFF was written at 1 Hz.
    {"wav_rate_0", [] { return WithZeroRate(Wav()); }, "is corrupt: its header gives a sample rate of 0 Hz"},
    {"aiff_rate_0", [] { return WithZeroRate(Written(SF_FORMAT_AIFF)); },
     "is corrupt: its header gives a sample rate of 0 Hz"},
    {"au_rate_0", [] { return WithZeroed(Written(SF_FORMAT_AU), 16, 4); },
     "is corrupt: its header gives a sample rate of 0 Hz"},
    {"caf_rate_0", [] { return WithZeroedAfter(Written(SF_FORMAT_CAF), "desc", 12, 8); },
     "is corrupt: its header gives a sample rate of 0 Hz"},
    {"flac_rate_0",
     [] {
         // STREAMINFO's rate: 20 bits from its 11th byte.
         Bytes file = WithZeroedAfter(Written(SF_FORMAT_FLAC), "fLaC", 4 + 4 + 10, 2);
         // The last 4 of the rate's 20 bits share this byte with the channel count, so just the
         // upper half is cleared. Zeroing the whole byte would damage the channel count as well.
         file[4 + 4 + 12] &= 0x0F;
         return file;
     },
     "is corrupt: its header gives a sample rate of 0 Hz"},
    {"au_no_channels", [] { return WithZeroed(Written(SF_FORMAT_AU), 20, 4); },
     "is corrupt: its header gives 0 channels"},
    {"wav_no_channels", [] { return WithNoChannels(Wav()); }, "is corrupt: its header gives 0 channels"},
    {"aiff_no_channels", [] { return WithNoChannels(Written(SF_FORMAT_AIFF)); },
     "is corrupt: its header gives 0 channels"},
    // The next chunk's id starts where the pad byte belongs.
    {"wav_odd_chunk_without_pad", [] { return WithOddChunkBefore(Wav(), "data"); },
     "is corrupt: its 'note' chunk holds 3 bytes and no pad byte after them"},
    {"aiff_odd_chunk_without_pad", [] { return WithOddChunkBefore(Written(SF_FORMAT_AIFF), "SSND"); },
     "is corrupt: its 'note' chunk holds 3 bytes and no pad byte after them"},
    {"garbage_chunk_id",
     [] {
         // The size bytes F0 FF 00 00 read as 65520, more than the file has left. The id mixes a
         // zero byte, a letter, an escape character and 0xFF, and the message must show the
         // unprintable ones as hexadecimal escapes.
         Bytes file = Wav();
         const Bytes junk = {0x00, 'a', 0x1B, 0xFF, 0xF0, 0xFF, 0, 0};
         file.insert(file.begin() + static_cast<std::ptrdiff_t>(Find(file, "data")), junk.begin(), junk.end());
         return WithRiffSize(file);
     },
     "is truncated: its '\\x00a\\x1b\\xff' chunk declares 65520 bytes"},
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

// The flag says whether an output file already exists. Either way the refusal must leave the
// directory as it found it.
class DamagedInput : public testing::TestWithParam<std::tuple<DamagedCase, bool>> {};

TEST_P(DamagedInput, RefusedWithTheReasonAndNothingWritten)
{
    const auto& [c, outputExists] = GetParam();
    const ScratchDir dir;
    // The input has no file extension, so its name gives no clue to the container type.
    tool_test::WriteFile(dir / "in", c.make());
    if (outputExists) tool_test::WriteFile(dir / "out.wav", kOldOutput);

    const tool_test::RunResult result = tool_test::RunTarn({"boost", dir / "in", dir / "out.wav", "--boost", "2"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err.rfind("tarn: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
    // Bytes taken from a damaged file may reach the message, as in the garbage_chunk_id case.
    // Apart from the newline, nothing but printable ASCII may come out, so a file cannot send
    // control codes to a terminal.
    EXPECT_TRUE(std::all_of(result.err.begin(), result.err.end(),
                            [](char ch) { return ch == '\n' || (ch >= 0x20 && ch < 0x7F); }))
        << "raw bytes in: " << result.err;
    EXPECT_EQ(result.out, "");
    if (outputExists)
        EXPECT_EQ(tool_test::ReadFile(dir / "out.wav"), kOldOutput);
    else
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    // Counts the directory's entries: the input, plus the old output if there was one. A temporary
    // file left behind would raise the number.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), outputExists ? 2 : 1)
        << "a file was left beside the output";
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedInput, testing::Combine(testing::ValuesIn(kDamaged), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<DamagedCase, bool>>& info) {
                             // Each damaged file is run twice, and the suffix keeps the two names
                             // apart, as in caf_truncated and caf_truncated_over_existing.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_over_existing" : "");
                         });

// What the head of a stream shows is refused on standard input in the same
// words, before libsndfile reads it.
TEST(DamagedStandardInput, RefusedAsTheFileIs)
{
    for (const DamagedCase& c : kDamaged) {
        const std::string name = c.name;
        // The cases are picked by parts of their names, so renaming one in the table can silently
        // drop it from this test.
        if (name.find("rate_0") == std::string::npos && name.find("no_channels") == std::string::npos &&
            name.find("without_pad") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        const ScratchDir dir;
        tool_test::WriteFile(dir / "in", c.make());
        // Using cat gives the tool a pipe, which cannot be seeked, where a redirected file could
        // be.
        const tool_test::RunResult result =
            tool_test::RunShell("cat " + dir / "in" + " | " + TARN_TOOL + " boost - " + dir / "out.wav" + " --boost 2");
        EXPECT_EQ(result.exitCode, 1) << result.err;
        // The expected text is cut at its first "is ", which the messages of the chosen cases must
        // contain, and put after "standard input". It is compared from the start of the line.
        EXPECT_EQ(result.err.rfind("tarn: standard input " + std::string(std::strstr(c.message, "is ")), 0), 0u)
            << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
}

// Every sample of a file as libsndfile's ints.
std::vector<int> Samples(const std::string& path)
{
    // For reading, libsndfile wants the format field to be 0 on entry, so the struct is cleared.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // ASSERT macros cannot be used in a function that returns a value. The failure is recorded
        // here, so two files that both fail to open cannot pass as equal.
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    // The read below counts in frames, but the buffer needs room for one int per channel in each
    // of them.
    std::vector<int> samples(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_int(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

struct WholeCase {
    const char* name;
    std::function<Bytes()> make;
};

const WholeCase kWhole[] = {
    {"wav_unknown_sizes", [] { return WithUnknownSizes(Wav()); }},
    {"wav_unknown_sizes_odd_bytes_after", [] { return Cut(WithUnknownSizes(Wav()), Wav().size()); }},
    // A chunk tarn does not read, declared with a size of its own.
    {"wav_unknown_chunk_before_data",
     [] {
         // This chunk is well formed: 3 bytes and the pad byte that makes them even. It must be
         // stepped over without complaint, unlike the same chunk without its pad in the damaged
         // cases.
         Bytes file = Wav();
         const Bytes note = {'n', 'o', 't', 'e', 3, 0, 0, 0, 'a', 'b', 'c', 0};
         file.insert(file.begin() + static_cast<std::ptrdiff_t>(Find(file, "data")), note.begin(), note.end());
         return WithRiffSize(file);
     }},
    {"wav_missing_last_pad_byte",
     [] {
         // The odd chunk ends the file, so no later chunk is displaced by the missing pad byte,
         // and the file is accepted.
         return WithChunk(Wav(), {'n', 'o', 't', 'e', 1, 0, 0, 0, 'a'});
     }},
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

class WholeInput : public testing::TestWithParam<WholeCase> {};

// At a boost of 1.0 every sample passes unchanged: the output is the input.
TEST_P(WholeInput, ReadToItsEnd)
{
    const ScratchDir dir;
    tool_test::WriteFile(dir / "reference.wav", Wav());
    tool_test::WriteFile(dir / "in.wav", GetParam().make());
    const tool_test::RunResult result = tool_test::RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--boost", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(tool_test::ParseSummary(result.out)["frames"], std::to_string(kFrames));
    // Decoded samples are compared and not file bytes, because the containers may differ while the
    // audio must not.
    EXPECT_EQ(Samples(dir / "out.wav"), Samples(dir / "reference.wav"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeInput, testing::ValuesIn(kWhole),
                         [](const testing::TestParamInfo<WholeCase>& info) { return info.param.name; });

// What the reader of a stream (standard input) gets from the head it has.
TEST(StreamHead, UnknownSizesAreReadToTheEnd)
{
    const Bytes file = WithUnknownSizes(Wav());
    // The head ends 100 bytes into the samples, as if the rest of the stream had not arrived yet.
    const std::size_t head = Find(file, "data") + 8 + 100;
    const ContainerLayout layout = InspectStreamHead(file.data(), head);
    EXPECT_EQ(layout.kind, ContainerKind::Wave);
    EXPECT_EQ(layout.problem, "");
    EXPECT_TRUE(layout.readToEnd);
    // The count is optional and must be empty here: a number worked out from the 0xFFFFFFFF marker
    // would be wrong.
    EXPECT_FALSE(layout.frames) << "no count holds for a stream read to its end";
    ASSERT_TRUE(layout.waveFormat);
    EXPECT_EQ(layout.waveFormat->blockAlign, kBlockAlign);
}

TEST(StreamHead, RealSizesGiveTheFramesTheReaderMustSee)
{
    const Bytes file = Wav();
    // The head stops right after the data chunk's header, so the count must come from the declared
    // size, 12000 / 4 = 3000, without a single sample seen.
    const ContainerLayout layout = InspectStreamHead(file.data(), Find(file, "data") + 8);
    EXPECT_EQ(layout.problem, "");
    EXPECT_FALSE(layout.readToEnd);
    EXPECT_EQ(layout.frames, kFrames);
}

TEST(StreamHead, HeadProblemsAreFoundWithoutTheEnd)
{
    const struct {
        const char* name;
        Bytes file;
        const char* problem;
    } kCases[] = {
        {"zero_sizes", WithUnknownSizes(Wav(), 0), "its RIFF and 'data' sizes are 0"},
        {"data_before_format", WithoutFormat(Wav()), "its 'data' chunk comes before any format chunk"},
        {"partial_frame",
         [] {
             Bytes file = Wav();
             // One byte less than 3000 frames gives 11999, which is not a multiple of 4.
             Put32(file, Find(file, "data") + 4, kFrames * kBlockAlign - 1);
             return file;
         }(),
         "not a whole number of 4-byte frames"},
    };
    for (const auto& c : kCases) {
        // Each file is cut just after the data chunk's header, so the problem has to be found from
        // the declared fields alone.
        const ContainerLayout layout = InspectStreamHead(c.file.data(), Find(c.file, "data") + 8);
        EXPECT_NE(layout.problem.find(c.problem), std::string::npos) << c.name << ": " << layout.problem;
    }
}

}  // namespace
