// CtarnTransform in Wine's real Media Session: the source resolver's source
// for a WAV file -> the transform -> the sample grabber. Every byte that
// reaches the sink is the native tool's for the same media samples: `tarn
// boost --blocks wine`'s block loop over the sizes Wine's source delivers.
#include <gtest/gtest.h>

#include "block_processor.h"
#include "gain_model.h"
#include "ivolumeboost.h"
#include "media_session.h"
#include "sample_recorder.h"
#include "session_cases.h"
#include "stream_stats.h"
#include "tarn_transform_module.h"
#include "watched_transform.h"
#include "wav_writer.h"
#include "wine_blocks.h"

using namespace tarn::test;

namespace {

constexpr int64_t kStatsWindowFrames = 4096;

// The native tool's bytes: its block loop over samples of these sizes.
std::vector<uint8_t> NativeBoost(const WavSpec& wavSpec, std::vector<uint8_t> data, const std::vector<size_t>& sizes,
                                 float boost)
{
    BoostBlocks blocks(StreamFormatOf(wavSpec), boost);
    size_t at = 0;
    for (size_t size : sizes) {
        if (at + size > data.size()) break;
        EXPECT_EQ(blocks.ProcessBlock(data.data() + at, static_cast<int32_t>(size / wavSpec.BlockAlign())), S_OK);
        at += size;
    }
    return data;
}

ComPtr<IMFTransform> BoostingTransform(float boost)
{
    ComPtr<IMFTransform> transform = NewTarnTransform();
    ComPtr<IVolumeBoost> control;
    EXPECT_TRUE(transform && SUCCEEDED(transform.As(&control)) && SUCCEEDED(control->SetBoost(boost)))
        << "setting the boost on the transform";
    return transform;
}

struct BoostCase {
    SessionCase file;
    float boost;
};

std::vector<BoostCase> BoostCases()
{
    std::vector<BoostCase> cases;
    // Every file at 2.5, where the full-range test signal engages the limiter.
    for (const SessionCase& file : SessionCases()) cases.push_back({file, 2.5f});
    const SessionCase stereo16{{WavEncoding::Pcm, 2, 44100, 16}, 9001};
    const SessionCase float6{{WavEncoding::Float, 6, 48000, 32}, 7207};
    for (float boost : {0.0f, 0.5f, 1.0f, 4.0f}) {
        cases.push_back({stereo16, boost});
        cases.push_back({float6, boost});
    }
    return cases;
}

std::string BoostCaseName(const testing::TestParamInfo<BoostCase>& info)
{
    const std::string file = SessionCaseName({info.param.file, info.index});
    return file + "_boost" + std::to_string(static_cast<int>(info.param.boost * 100));
}

class BoostSession : public testing::TestWithParam<BoostCase> {
protected:
    MfScope m_mf;
};

}  // namespace

TEST_P(BoostSession, SinkGetsTheNativeToolsBytes)
{
    ASSERT_TRUE(m_mf.Ok());
    const BoostCase& c = GetParam();
    const TempWavFile wav(L"boosted", c.file.wavSpec, c.file.frames);
    ASSERT_TRUE(wav.Written());
    const ComPtr<IMFTransform> transform = BoostingTransform(c.boost);
    ASSERT_TRUE(transform);
    const SessionOutput output = PlayThrough(wav.Path(), transform.Get());
    ASSERT_TRUE(output.played) << output.describe;
    const std::vector<size_t> sizes = WineSampleSizes(c.file.wavSpec, wav.Data().size());
    EXPECT_EQ(output.sizes, sizes);
    const std::vector<uint8_t> expected = NativeBoost(c.file.wavSpec, wav.Data(), sizes, c.boost);
    ASSERT_EQ(output.bytes.size(), expected.size());
    EXPECT_TRUE(output.bytes == expected) << "the sink's bytes differ from the native tool's";
    if (c.boost == 1.0f) {
        EXPECT_TRUE(output.bytes == wav.Data()) << "a boost of 1 changed the stream";
    }
    if (c.boost > 1.0f) {
        // The full-range signal drives the limiter: it changed samples the
        // gain alone would have given otherwise.
        const StreamFormat format = StreamFormatOf(c.file.wavSpec);
        StreamStats stats(format, GainModel::ForBoost(format, c.boost), kStatsWindowFrames);
        stats.Add(wav.Data().data(), output.bytes.data(), static_cast<int64_t>(c.file.frames));
        EXPECT_GT(stats.LimitedSamples(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BoostSession, testing::ValuesIn(BoostCases()), BoostCaseName);

// A stop and a start at a position, the one seek Wine's session does with
// the grabber: the transform is flushed, and the rest of the file from the
// position arrives, boosted as the engine carries on over the samples the
// transform took.
TEST(BoostSessionSeek, StopThenStartAtAPositionFlushesAndDeliversTheRest)
{
    MfScope mf;
    ASSERT_TRUE(mf.Ok());
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    constexpr size_t kFrames = 44100;  // 1 s: 25 samples of 40 ms
    constexpr size_t kSamplesBeforeStop = 3;
    constexpr LONGLONG kPosition = 6000000;  // 0.6 s, in 100 ns units
    constexpr size_t kPositionFrame = 26460;
    const TempWavFile wav(L"seek", wavSpec, kFrames);
    ASSERT_TRUE(wav.Written());
    constexpr float kBoost = 2.5f;
    const ComPtr<IMFTransform> tarn = BoostingTransform(kBoost);
    ASSERT_TRUE(tarn);
    ComPtr<WatchedTransform> watched;
    *watched.ReleaseAndGetAddressOf() = new WatchedTransform(tarn.Get());

    ComPtr<IMFMediaSource> source;
    ASSERT_HRESULT_SUCCEEDED(OpenMediaSource(wav.Path(), &source));
    SourceStream stream;
    ASSERT_HRESULT_SUCCEEDED(FirstStream(source.Get(), &stream));
    ASSERT_HRESULT_SUCCEEDED(TransformTakesType(tarn.Get(), stream.type.Get()));
    ComPtr<SampleRecorder> recorder;
    ASSERT_HRESULT_SUCCEEDED(SampleRecorder::Create(stream.type.Get(), &recorder));
    ComPtr<IMFTopology> topology;
    ASSERT_HRESULT_SUCCEEDED(BuildTopology(source.Get(), watched.Get(), recorder->Activate(), &topology));
    {
        MediaSessionRun run;
        ASSERT_TRUE(SUCCEEDED(run.SetTopology(topology.Get())) && run.WaitFor(MESessionTopologySet)) << run.Describe();
        ASSERT_TRUE(SUCCEEDED(run.Start()) && run.WaitFor(MESessionStarted)) << run.Describe();
        for (ULONGLONG deadline = GetTickCount64() + kSessionEventTimeoutMs;
             recorder->Count() < kSamplesBeforeStop && GetTickCount64() < deadline;)
            Sleep(1);
        ASSERT_GE(recorder->Count(), kSamplesBeforeStop);
        ASSERT_TRUE(SUCCEEDED(run.Stop()) && run.WaitFor(MESessionStopped)) << run.Describe();
        const std::vector<std::vector<uint8_t>> before = watched->Inputs();
        const size_t messagesBefore = watched->Messages().size();
        recorder->Clear();
        ASSERT_TRUE(SUCCEEDED(run.Start(kPosition)) && run.WaitFor(MESessionStarted) && run.WaitFor(MESessionEnded))
            << run.Describe();
        ASSERT_TRUE(run.CloseAndShutdown()) << run.Describe();

        const std::vector<MFT_MESSAGE_TYPE> messages = watched->Messages();
        bool flushed = false;
        for (size_t i = 0; i < messages.size(); ++i) flushed = flushed || messages[i] == MFT_MESSAGE_COMMAND_FLUSH;
        EXPECT_TRUE(flushed) << "the transform got no flush for the stop (messages: " << messages.size() << ", "
                             << messagesBefore << " before the restart)";

        // What reached the sink after the restart is the rest of the file
        // from the position, in Wine's sizes...
        const std::vector<uint8_t> rest(wav.Data().begin() + kPositionFrame * wavSpec.BlockAlign(), wav.Data().end());
        const std::vector<size_t> restSizes = WineSampleSizes(wavSpec, rest.size());
        EXPECT_EQ(recorder->Sizes(), restSizes);
        // ... boosted by an engine that went on from every sample the
        // transform took before the stop, as the filter's does across a flush.
        const std::vector<std::vector<uint8_t>> inputs = watched->Inputs();
        ASSERT_GE(inputs.size(), before.size());
        std::vector<uint8_t> taken;
        std::vector<size_t> takenSizes;
        for (const std::vector<uint8_t>& input : inputs) {
            taken.insert(taken.end(), input.begin(), input.end());
            takenSizes.push_back(input.size());
        }
        const std::vector<uint8_t> boosted = NativeBoost(wavSpec, taken, takenSizes, kBoost);
        size_t beforeBytes = 0;
        for (const std::vector<uint8_t>& input : before) beforeBytes += input.size();
        ASSERT_EQ(taken.size() - beforeBytes, rest.size());
        EXPECT_TRUE(std::equal(taken.begin() + beforeBytes, taken.end(), rest.begin()))
            << "the transform was not given the rest of the file";
        EXPECT_TRUE(recorder->Bytes() == std::vector<uint8_t>(boosted.begin() + beforeBytes, boosted.end()))
            << "the rest differs from the engine's";
        const std::vector<RecordedSample> samples = recorder->Samples();
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples.front().time, kPosition);
    }
    source->Shutdown();
}
