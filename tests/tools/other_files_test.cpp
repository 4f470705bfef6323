// Files other than WAV, written here with libsndfile (big-endian AIFF, FLAC,
// CAF, ...), and outputs of another type than the input: the tool hands the
// engine the same samples in its own encoding and writes them back in the
// type the output's extension names, in the input's sample format.

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tarn_run.h"

namespace {

using tool_test::Bytes;

// One row of the table: what libsndfile writes as input, the form in which the engine gets those
// samples, and what must come out. The engine's form has no signed 8-bit here, so rows whose file
// holds PCM_S8 still say Unsigned8.
struct FileCase {
    const char* name;
    int sfFormat;
    StreamFormat format;
    // True runs --gain-db 8 against the channel gain reference, false runs --boost 2.5 against the
    // boost reference. 8 dB is a factor of about 2.51, so both paths raise the signal by nearly
    // the same amount.
    bool gainPath;
    const char* output;  // the output's name in the directory
    int outFormat;       // the format libsndfile reads back from it
};

constexpr int kWav = SF_FORMAT_WAV;
constexpr int kAiff = SF_FORMAT_AIFF;
constexpr int kFlac = SF_FORMAT_FLAC;
constexpr int kCaf = SF_FORMAT_CAF;
constexpr int kW64 = SF_FORMAT_W64;
constexpr int kRf64 = SF_FORMAT_RF64;
constexpr int kAu = SF_FORMAT_AU;
constexpr int kLittle = SF_ENDIAN_LITTLE;  // AIFF: AIFF-C "sowt"
constexpr int kU8 = SF_FORMAT_PCM_U8;
constexpr int kS8 = SF_FORMAT_PCM_S8;
constexpr int kS16 = SF_FORMAT_PCM_16;
constexpr int kS24 = SF_FORMAT_PCM_24;
constexpr int kF32 = SF_FORMAT_FLOAT;

// Each name becomes a gtest name, so it must be unique and hold only letters, digits and
// underscores. An output must not be called "in", the input's name in the same directory.
// Extensions in mixed case check that case does not matter.
const FileCase kFiles[] = {
    // The input's own type.
    {"aiff_s16", kAiff | kS16, {44100, 2, SampleEncoding::Signed16}, false, "out.aiff", kAiff | kS16},
    {"aiff_s8", kAiff | kS8, {22050, 1, SampleEncoding::Unsigned8}, false, "out.aif", kAiff | kS8},
    {"aiff_s24_gain", kAiff | kS24, {48000, 2, SampleEncoding::Signed24}, true, "out.AIFF", kAiff | kS24},
    {"flac_s16", kFlac | kS16, {44100, 2, SampleEncoding::Signed16}, false, "out.flac", kFlac | kS16},
    {"flac_s24_gain", kFlac | kS24, {48000, 2, SampleEncoding::Signed24}, true, "out.flac", kFlac | kS24},
    {"caf_f32", kCaf | kF32, {48000, 2, SampleEncoding::Float32}, false, "out.caf", kCaf | kF32},
    {"w64_f32_gain", kW64 | kF32, {48000, 2, SampleEncoding::Float32}, true, "out.w64", kW64 | kF32},
    // Another type, as the extension says; 8-bit samples take the signed or
    // unsigned form the type holds.
    {"flac_s16_to_wav", kFlac | kS16, {44100, 2, SampleEncoding::Signed16}, false, "out.wav", kWav | kS16},
    {"wav_s16_to_flac", kWav | kS16, {44100, 2, SampleEncoding::Signed16}, false, "OUT.FLAC", kFlac | kS16},
    {"wav_u8_to_flac", kWav | kU8, {22050, 1, SampleEncoding::Unsigned8}, false, "out.flac", kFlac | kS8},
    {"aiff_s8_to_wav", kAiff | kS8, {22050, 2, SampleEncoding::Unsigned8}, false, "out.Wav", kWav | kU8},
    {"wav_f32_to_caf_gain", kWav | kF32, {48000, 2, SampleEncoding::Float32}, true, "out.caf", kCaf | kF32},
    {"wav_s24_to_aif_gain", kWav | kS24, {48000, 2, SampleEncoding::Signed24}, true, "out.aif", kAiff | kS24},
    {"flac_s24_to_w64_gain", kFlac | kS24, {48000, 2, SampleEncoding::Signed24}, true, "out.w64", kW64 | kS24},
    {"wav_s16_to_rf64", kWav | kS16, {44100, 2, SampleEncoding::Signed16}, false, "out.rf64", kRf64 | kS16},
    {"caf_f32_to_wav", kCaf | kF32, {48000, 2, SampleEncoding::Float32}, false, "out.wav", kWav | kF32},
    {"wav_s16_six_to_flac_gain", kWav | kS16, {48000, 6, SampleEncoding::Signed16}, true, "out.flac", kFlac | kS16},
    // AIFF's 8-bit samples are signed; .aiff is plain AIFF, .aifc AIFF-C.
    {"wav_u8_to_aiff", kWav | kU8, {22050, 1, SampleEncoding::Unsigned8}, false, "out.aiff", kAiff | kS8},
    {"aifc_s16",
     kAiff | kS16 | kLittle,
     {44100, 2, SampleEncoding::Signed16},
     false,
     "out.aifc",
     kAiff | kS16 | kLittle},
    {"aifc_s16_to_aiff", kAiff | kS16 | kLittle, {44100, 2, SampleEncoding::Signed16}, false, "out.aiff", kAiff | kS16},
    {"wav_s24_to_aifc_gain",
     kWav | kS24,
     {48000, 2, SampleEncoding::Signed24},
     true,
     "out.AIFC",
     kAiff | kS24 | kLittle},
    {"wav_f32_to_aifc", kWav | kF32, {48000, 2, SampleEncoding::Float32}, false, "out.aifc", kAiff | kF32},
    {"wav_u8_to_aifc", kWav | kU8, {22050, 1, SampleEncoding::Unsigned8}, false, "out.aifc", kAiff | kS8},
    // Every type tarn reads, under its own name.
    {"flac_s16_to_wave", kFlac | kS16, {44100, 2, SampleEncoding::Signed16}, false, "out.wave", kWav | kS16},
    {"wav_s16_to_bwf", kWav | kS16, {44100, 2, SampleEncoding::Signed16}, false, "out.bwf", kWav | kS16},
    {"wav_s16_to_au", kWav | kS16, {44100, 2, SampleEncoding::Signed16}, false, "out.au", kAu | kS16},
    {"wav_u8_to_au", kWav | kU8, {8000, 1, SampleEncoding::Unsigned8}, false, "out.au", kAu | kS8},
    {"au_f32_gain", kAu | kF32, {48000, 2, SampleEncoding::Float32}, true, "out.au", kAu | kF32},
};

// Not a whole number of 32 ms blocks: at 48000 Hz a block is 1536 frames, so 9000 frames are five
// blocks and 1320 frames over, and the partial last block is tested too.
constexpr std::int64_t kFrames = 9000;

// The filter's 32 ms media samples, in frames.
std::int64_t Frames32ms(const StreamFormat& format)
{
    const std::uint32_t align = BlockAlign(format);
    // The helper takes bytes per second and gives bytes, hence the division. For 16-bit stereo at
    // 48000 Hz: 192000 bytes a second, 6144 bytes in 32 ms, 1536 frames of 4 bytes.
    return tool_test::FilterBlockBytes(static_cast<std::uint32_t>(format.sampleRate) * align, align) / align;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FileCase;
// failures then show the row's name instead of raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class OtherFiles : public testing::TestWithParam<FileCase> {};

// libsndfile's name of a file type, as the summary gives it.
std::string TypeName(int format)
{
    // The lookup goes by the format field set beforehand. The mask drops sample format and byte
    // order, so both byte orders of AIFF share one name. A failed lookup gives an empty string, as
    // building a std::string from null is undefined.
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    EXPECT_EQ(sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info), 0);
    return info.name != nullptr ? info.name : "";
}

TEST_P(OtherFiles, SameSamplesAsTheEngineInTheExtensionsFileType)
{
    const FileCase& c = GetParam();
    tool_test::ScratchDir dir;
    const Bytes data = tool_test::TestSignal(c.format, kFrames);
    // The input has no extension, so its name tells the tool nothing about its type.
    tool_test::WriteWithLibsndfile(dir / "in", c.sfFormat, c.format, data);

    const auto result = tool_test::RunTarn(
        {"boost", dir / "in", dir / c.output, c.gainPath ? "--gain-db" : "--boost", c.gainPath ? "8" : "2.5"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Speaker mask: mono is front centre, 0x4, where the general formula would give 0x1, front
    // left. Two channels give 0x3, six give 0x3F.
    const std::uint32_t layout = c.format.channels == 1 ? 0x4 : (1u << c.format.channels) - 1;
    const std::int64_t block = Frames32ms(c.format);
    const Bytes expected = c.gainPath ? tool_test::ReferenceChannelGain(c.format, data, block, layout, layout, 8.0f)
                                      : tool_test::ReferenceBoost(c.format, data, block, 2.5f);
    int format = 0;
    const std::vector<int> out = tool_test::ReadWithLibsndfile(dir / c.output, &format);
    EXPECT_EQ(format, c.outFormat) << std::hex << format;
    // Sorted because the order depends on case: "OUT.FLAC" comes before "in", "out.flac" after it.
    // The comparison also fails if the run leaves any further file behind.
    std::vector<std::string> names = {"in", c.output};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);
    std::vector<int> want;
    // Floats are compared as bit patterns carried in ints, so even 0.0 and -0.0 would differ.
    // Stereo gives 72000 bytes, thus 18000 ints.
    if (c.format.encoding == SampleEncoding::Float32) {
        want.resize(expected.size() / 4);
        std::memcpy(want.data(), expected.data(), expected.size());
    } else {
        want = tool_test::ToLibsndfileInts(expected, c.format.encoding);
    }
    // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing thousands of samples.
    EXPECT_TRUE(out == want) << "samples differ from the engine's";
    const auto summary = tool_test::ParseSummary(result.out);
    // The limiter must have acted, or equal samples would say nothing about it.
    EXPECT_NE(summary.at("limited_samples"), "0");
    EXPECT_EQ(summary.at("container"), TypeName(c.outFormat));
}

INSTANTIATE_TEST_SUITE_P(Types, OtherFiles, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

std::string Head(const std::string& path, std::size_t bytes)
{
    const Bytes file = tool_test::ReadFile(path);
    // A file shorter than asked for gives a shorter string instead of a read past its end.
    return std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, file.size())));
}

// What the name says is what sox finds: plain AIFF for .aiff (8-bit too),
// AIFF-C for .aifc, from an extension or from --type.
TEST(OtherFileTypes, AiffAndAifcAsTheirNamesSayAndSoxReadsThem)
{
    tool_test::ScratchDir dir;
    // The slash binds tighter than the plus, so each path is joined before it is appended. The &&
    // makes one exit code cover both files.
    const auto made = tool_test::RunShell("sox -n -r 22050 -c 1 -b 8 -e unsigned-integer " + dir / "u8.wav" +
                                          " synth 0.5 sine 440 && sox -n -r 44100 -c 2 -b 16 " + dir / "in.aifc" +
                                          " synth 0.5 sine 440");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    struct Case {
        const char* input;
        const char* output;
        std::vector<std::string> options;
        const char* form;
    };
    // Outputs without an extension leave --type alone to decide, in either case of letters.
    const Case cases[] = {
        {"u8.wav", "u8.aiff", {}, "AIFF"},     {"u8.wav", "u8_typed", {"--type", "aiff"}, "AIFF"},
        {"in.aifc", "again.aifc", {}, "AIFC"}, {"in.aifc", "typed", {"--type", "AIFC"}, "AIFC"},
        {"in.aifc", "plain.aif", {}, "AIFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"boost", dir / c.input, dir / c.output, "--boost", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = tool_test::RunTarn(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // An AIFF file starts with "FORM" and a 4-byte size; bytes 8 to 11 then tell AIFF from
        // AIFC.
        EXPECT_EQ(Head(dir / c.output, 12).substr(8), c.form);
        // The type is given to sox outright, since some outputs have no extension. The null output
        // with stat makes sox decode the samples, not just the header.
        const auto sox = tool_test::RunShell("sox -t " + std::string(c.form[3] == 'C' ? "aifc " : "aiff ") +
                                             dir / c.output + " -n stat");
        EXPECT_EQ(sox.exitCode, 0) << sox.err;
    }
}

}  // namespace
