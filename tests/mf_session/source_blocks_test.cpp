// Wine's media source for WAV files, through a real session into the sample
// grabber: what a transform between them is given. It delivers the data chunk
// byte for byte in the sizes Wine's DirectShow WAVE parser delivers, which is
// the block rule `tarn boost --blocks wine` follows.
#include <gtest/gtest.h>

#include "media_session.h"
#include "sample_recorder.h"
#include "session_cases.h"
#include "wav_writer.h"
#include "wine_blocks.h"

using namespace tarn::test;

namespace {

class SourceBlocks : public testing::TestWithParam<SessionCase> {
protected:
    MfScope m_mf;
};

}  // namespace

TEST_P(SourceBlocks, DeliverTheDataChunkInTheWaveParsersSizes)
{
    ASSERT_TRUE(m_mf.Ok());
    const SessionCase& c = GetParam();
    const TempWavFile wav(L"blocks", c.wavSpec, c.frames);
    ASSERT_TRUE(wav.Written());
    SessionOutput output = PlayThrough(wav.Path(), nullptr);
    ASSERT_TRUE(output.played) << output.describe;
    EXPECT_EQ(output.bytes, wav.Data());
    EXPECT_EQ(output.sizes, WineSampleSizes(c.wavSpec, wav.Data().size()));
    ASSERT_FALSE(output.samples.empty());
    EXPECT_EQ(output.samples.front().time, 0);
    for (size_t i = 1; i < output.samples.size(); ++i)
        EXPECT_EQ(output.samples[i].time, output.samples[i - 1].time + output.samples[i - 1].duration) << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, SourceBlocks, testing::ValuesIn(SessionCases()), SessionCaseName);
