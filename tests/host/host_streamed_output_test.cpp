// The host's output as the graph's samples arrive: the bytes go to the file
// in order and the statistics match the whole stream's, however the media
// samples cut the frames; what the target cannot take ends the run with the
// reason. And the samples' sizes, kept in constant room.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gain_model.h"
#include "host_test_support.h"
#include "pending_output.h"
#include "stream_stats.h"
#include "streamed_output.h"

namespace {

using host_test::Bytes;

constexpr float kBoost = 3.0f;
// Must describe the same stream as PcmFormatBlock(16), because the reference statistics are
// computed with this format and the streamed ones from that block.
constexpr StreamFormat kStereo16{44100, 2, SampleEncoding::Signed16};
constexpr std::size_t kFrameBytes = 4;

// A WAVEFORMATEX of `bits`-bit PCM, two channels at 44100 Hz.
Bytes PcmFormatBlock(std::uint16_t bits)
{
    // Gives 4 bytes a frame for 16 bits and 6 for 24.
    const std::uint16_t align = 2 * bits / 8;
    const std::uint32_t rate = 44100;
    const std::uint32_t average = rate * align;
    Bytes block;
    // Appends the low `bytes` bytes of the value, lowest first, as RIFF stores numbers. The calls
    // below add up to the 18 bytes of a WAVEFORMATEX.
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) block.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(1, 2);  // PCM
    put(2, 2);
    put(rate, 4);
    put(average, 4);
    put(align, 2);
    put(bits, 2);
    put(0, 2);  // cbSize
    return block;
}

// Bytes that make loud and quiet 16-bit samples alike.
Bytes Pattern(std::size_t count, std::uint32_t seed)
{
    Bytes bytes(count);
    for (std::uint8_t& b : bytes) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on every run. The top byte is
        // used because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

TEST(StreamedOutput, WritesSamplesCutAnywhereAsTheWholeStreamWithItsStatistics)
{
    const host_test::ScratchDir dir;
    const std::wstring target = dir / L"out.wav";
    const Bytes input = Pattern(1000 * kFrameBytes, 1);
    // The two patterns are unrelated: no filter runs here, and the target only pairs the bytes it
    // is given with the input at the same position.
    const Bytes processed = Pattern(input.size(), 2);
    {
        // The scope ends the output objects before the file is read back.
        PendingOutput output(target);
        StreamedOutput streamed(output, input.data(), input.size(), kBoost);
        ASSERT_TRUE(streamed.Begin(PcmFormatBlock(16)));
        // Pieces of 1 to 7 bytes: most split a frame, some two.
        std::size_t at = 0;
        // Seven pieces cover 28 bytes, or seven frames. After 142 such rounds 24 of the 4000 bytes
        // remain: pieces of 1 to 6 take 21, and the next is cut from 7 to 3.
        for (std::size_t piece = 1; at < processed.size(); piece = piece % 7 + 1) {
            const std::size_t count = std::min(piece, processed.size() - at);
            ASSERT_TRUE(streamed.Take(processed.data() + at, count));
            at += count;
        }
        EXPECT_EQ(streamed.Delivered(), processed.size());
        EXPECT_EQ(streamed.Failure(), "");

        // The reference sees all 1000 frames in a single call. The peaks are compared exactly, so
        // cutting a frame must not change the arithmetic.
        StreamStats whole(kStereo16, GainModel::ForBoost(kStereo16, kBoost), 1000);
        whole.Add(input.data(), processed.data(), 1000);
        const StreamStats& stats = streamed.Stats();
        EXPECT_EQ(stats.Frames(), whole.Frames());
        EXPECT_EQ(stats.LimitedSamples(), whole.LimitedSamples());
        EXPECT_EQ(stats.InputPeak(), whole.InputPeak());
        EXPECT_EQ(stats.GainOnlyPeak(), whole.GainOnlyPeak());
        EXPECT_EQ(stats.OutputPeak(), whole.OutputPeak());
        streamed.Commit();
    }
    const Bytes file = host_test::ReadBytes(target);
    EXPECT_EQ(host_test::LayoutOf(file).dataBytes, processed.size());
    EXPECT_TRUE(host_test::DataOf(file) == processed);
}

TEST(StreamedOutput, CountsBytesPastTheDataChunkWithoutTakingThem)
{
    const host_test::ScratchDir dir;
    const Bytes input = Pattern(10 * kFrameBytes, 3);
    PendingOutput output(dir / L"out.wav");
    StreamedOutput streamed(output, input.data(), input.size(), kBoost);
    ASSERT_TRUE(streamed.Begin(PcmFormatBlock(16)));
    const Bytes more = Pattern(input.size() + 3 * kFrameBytes, 4);
    // The input holds 10 frames, or 40 bytes, and 13 frames arrive. Take still succeeds and all 52
    // bytes count as delivered, but the statistics stop at the tenth frame.
    EXPECT_TRUE(streamed.Take(more.data(), more.size()));
    EXPECT_EQ(streamed.Delivered(), more.size());
    EXPECT_EQ(streamed.Stats().Frames(), 10);
}

TEST(StreamedOutput, RefusesAFormatTheFilterDoesNotProcessAndTakesNothingAfter)
{
    const host_test::ScratchDir dir;
    const Bytes input = Pattern(6 * 10, 5);
    PendingOutput output(dir / L"out.wav");
    StreamedOutput streamed(output, input.data(), input.size(), kBoost);
    // Two 24-bit channels make 6-byte frames, so the 60 bytes are ten whole frames and only the
    // format can be the reason for the refusal.
    EXPECT_FALSE(streamed.Begin(PcmFormatBlock(24)));
    EXPECT_EQ(streamed.Failure(), "the samples arrived in a format the filter does not process");
    EXPECT_FALSE(streamed.Take(input.data(), input.size()));
}

TEST(SampleSizes, KeepsTheCountTheEndsAndWhetherAllButTheLastMatchedTheFirst)
{
    struct Case {
        std::vector<std::uint32_t> sizes;
        // The last size is exempt only while nothing follows it: 100 may end {7056, 100}, but the
        // first 4000 in {7056, 7056, 4000, 4000} breaks the rule. With no size or just one, there
        // is nothing to differ.
        bool evenBeforeLast;
    };
    const Case cases[] = {
        {{}, true},
        {{7056}, true},
        {{7056, 100}, true},
        {{7056, 7056, 7056, 3000}, true},
        {{7056, 7056, 7056, 7056}, true},
        {{7056, 4000, 7056, 3000}, false},  // one in the middle differs
        {{7056, 7056, 4000, 4000}, false},  // the last but one differs
    };
    for (const Case& c : cases) {
        SampleSizes sizes;
        for (std::uint32_t bytes : c.sizes) sizes.Add(bytes);
        EXPECT_EQ(sizes.count, c.sizes.size());
        EXPECT_EQ(sizes.evenBeforeLast, c.evenBeforeLast) << testing::PrintToString(c.sizes);
        // An empty list has no front or back to compare with; its count and flag are checked
        // above.
        if (c.sizes.empty()) continue;
        EXPECT_EQ(sizes.first, c.sizes.front());
        EXPECT_EQ(sizes.last, c.sizes.back());
    }
}

}  // namespace
