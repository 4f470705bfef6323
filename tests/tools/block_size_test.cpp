// Block sizes: the filter's 32 ms buffers, Wine's WAVE parser samples, and
// fixed byte counts, all in whole frames.

#include <gtest/gtest.h>

#include "block_size.h"

namespace {

// One row gives a rule, a format and the complete result expected for them. Rows that expect an
// error also expect 0 frames and 0 bytes, so a failed computation must not leave a partial size
// behind.
struct BlockCase {
    const char* name;
    StreamFormat format;
    BlockRule rule;
    std::int32_t frames;
    std::uint32_t bytes;
    BlockSizeError error;
};

constexpr StreamFormat kStereo44{44100, 2, SampleEncoding::Signed16};
constexpr StreamFormat kStereo48{48000, 2, SampleEncoding::Signed16};
constexpr StreamFormat kStereo22{22050, 2, SampleEncoding::Signed16};
constexpr StreamFormat kSixFloat48{48000, 6, SampleEncoding::Float32};
constexpr StreamFormat kSix16At48{48000, 6, SampleEncoding::Signed16};
constexpr StreamFormat kMono8At44{44100, 1, SampleEncoding::Unsigned8};
constexpr StreamFormat kMono24At8{8000, 1, SampleEncoding::Signed24};
constexpr StreamFormat kMono8At8{8000, 1, SampleEncoding::Unsigned8};

// The sizes expected under this rule follow from the format alone, so its amount is 0.
constexpr BlockRule kWine{BlockRuleKind::WineParser, 0};

// Milliseconds round down to whole frames: 22050 * 32 / 1000 is 705.6, so 705 frames of 4 bytes,
// 2820. A duration under one frame is raised to one, while a byte count under one frame is an
// error. For Wine, 24-bit mono at 8 kHz averages 24000 bytes a second; 24000 / 25 is 960, so the
// floor of 4096 applies and holds 1365 frames of 3 bytes, 4095. The 4000 ms row needs 48000 * 24 *
// 4000 = 4608000000, which does not fit in 32 bits.
const BlockCase kCases[] = {
    // The filter's GetInputBufferSize figures.
    {"stereo44_32ms", kStereo44, kDefaultBlockRule, 1411, 5644, BlockSizeError::None},
    {"stereo48_32ms", kStereo48, kDefaultBlockRule, 1536, 6144, BlockSizeError::None},
    {"stereo22_32ms_rounds_down", kStereo22, kDefaultBlockRule, 705, 2820, BlockSizeError::None},
    {"six_float48_32ms", kSixFloat48, kDefaultBlockRule, 1536, 36864, BlockSizeError::None},
    {"one_ms_of_8k_is_8_frames", kMono8At8, {BlockRuleKind::Milliseconds, 1}, 8, 8, BlockSizeError::None},
    {"at_least_one_frame",
     {1, 2, SampleEncoding::Signed16},
     {BlockRuleKind::Milliseconds, 1},
     1,
     4,
     BlockSizeError::None},
    // Wine's parser: max(4096, nAvgBytesPerSec / 25), whole frames.
    {"wine_stereo44", kStereo44, kWine, 1764, 7056, BlockSizeError::None},
    {"wine_mono8_floor_4096", kMono8At44, kWine, 4096, 4096, BlockSizeError::None},
    {"wine_mono24_8k_4095", kMono24At8, kWine, 1365, 4095, BlockSizeError::None},
    {"wine_six16_48k", kSix16At48, kWine, 1920, 23040, BlockSizeError::None},
    // Fixed byte counts.
    {"bytes_round_down", kStereo44, {BlockRuleKind::Bytes, 1003}, 250, 1000, BlockSizeError::None},
    {"bytes_one_frame", kStereo44, {BlockRuleKind::Bytes, 4}, 1, 4, BlockSizeError::None},
    {"bytes_below_a_frame", kStereo44, {BlockRuleKind::Bytes, 3}, 0, 0, BlockSizeError::LessThanOneFrame},
    // Past 32-bit byte counts or the largest block.
    {"ms_product_past_32_bits", kSixFloat48, {BlockRuleKind::Milliseconds, 4000}, 0, 0, BlockSizeError::TooLong},
    {"bytes_past_largest_block", kStereo44, {BlockRuleKind::Bytes, 0xFFFFFFF0u}, 0, 0, BlockSizeError::TooLong},
};

// gtest finds this by argument-dependent lookup, so it has to stay in BlockCase's namespace.
// Failures then show the row's name instead of the struct's raw bytes.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class BlockSizeTest : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockSizeTest, GivesWholeFrames)
{
    const BlockCase& c = GetParam();
    const BlockSize size = ComputeBlockSize(c.rule, c.format);
    EXPECT_EQ(size.error, c.error);
    EXPECT_EQ(size.frames, c.frames);
    EXPECT_EQ(size.bytes, c.bytes);
    // Ties the two returned figures to each other through the block align, apart from the literals
    // in the table.
    if (size.error == BlockSizeError::None) {
        EXPECT_EQ(size.bytes, size.frames * BlockAlign(c.format));
    }
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, BlockSizeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(BlockRuleText, NamesTheRule)
{
    EXPECT_EQ(DescribeBlockRule(kDefaultBlockRule), "32 ms");
    EXPECT_EQ(DescribeBlockRule({BlockRuleKind::Bytes, 7056}), "7056 bytes");
    EXPECT_EQ(DescribeBlockRule(kWine), "wine");
}

}  // namespace
