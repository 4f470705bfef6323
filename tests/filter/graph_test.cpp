// Tarn.ax in Wine's own filter graph: File Source (Async) -> WAVE Parser ->
// Ctarn -> Sample Grabber -> Null Renderer, with real WAV files, running at
// full speed until the end of the stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_model.h"
#include "graph_harness.h"
#include "tarn_module.h"
#include "wav_writer.h"

namespace {

using tarn::test::AudioGraph;
using tarn::test::CollectedSamples;
using tarn::test::GraphRun;
using tarn::test::RunWavFile;
using tarn::test::TempWavFile;
using tarn::test::WavEncoding;
using tarn::test::WavSpec;

// Length in seconds of the files made for most of the tests; each multiplies it by its sample rate
// to get frames, so a 44.1 kHz file holds 88200 of them.
constexpr size_t kSeconds = 2;

// Sets the boost through the filter's own control interface before any pin is connected, so the
// first sample already runs at it. The control pointer is released on return, which leaves the
// caller with the only reference; the tests that expect a count of 1 rely on that. A filter that
// could not be made comes back null, so callers check for it first.
ComPtr<IBaseFilter> BoostedFilter(float boost)
{
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ComPtr<IVolumeBoost> control;
    if (filter != nullptr && SUCCEEDED(filter.As(&control))) {
        EXPECT_EQ(control->SetBoost(boost), S_OK);
    }
    return filter;
}

struct StreamCase {
    const char* name;
    WavSpec wavSpec;
};

// Float files arrive as extensible, and so do six-channel PCM ones.
const StreamCase kStreams[] = {
    {"8-bit mono", {WavEncoding::Pcm, 1, 22050, 8}},
    {"8-bit stereo", {WavEncoding::Pcm, 2, 22050, 8}},
    {"8-bit, six channels", {WavEncoding::Pcm, 6, 22050, 8}},
    {"16-bit mono", {WavEncoding::Pcm, 1, 44100, 16}},
    {"16-bit stereo", {WavEncoding::Pcm, 2, 44100, 16}},
    {"16-bit, six channels", {WavEncoding::ExtensiblePcm, 6, 48000, 16}},
    {"float mono, tag 3", {WavEncoding::Float, 1, 44100, 32}},
    {"float stereo", {WavEncoding::ExtensibleFloat, 2, 48000, 32}},
    {"float, six channels", {WavEncoding::ExtensibleFloat, 6, 48000, 32}},
};

// No boost is set here, so the test also holds a new filter to unity as its starting value.
TEST(TarnGraphTest, AtUnityTheStreamPassesBitForBit)
{
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        const TempWavFile wav(L"filter", c.wavSpec, kSeconds * c.wavSpec.sampleRate);
        ASSERT_TRUE(wav.Written());
        ComPtr<IBaseFilter> filter = NewTarnFilter();
        ASSERT_NE(filter, nullptr);
        const GraphRun run = RunWavFile(wav.Path(), {filter.Get()});
        ASSERT_EQ(run.hr, S_OK) << run.failedStep;
        EXPECT_EQ(Total(run.sizes), wav.Data().size());
        // The vectors are compared inside EXPECT_TRUE because EXPECT_EQ would print their contents
        // on a mismatch. The size check before it tells a shortened stream from an altered one.
        EXPECT_TRUE(run.bytes == wav.Data());
        // The one reference left is the local pointer's, so a pin or graph that kept the filter
        // would show as a higher count.
        EXPECT_EQ(RefCount(filter.Get()), 1u) << "the graph gave back every reference";
    }
}

TEST(TarnGraphTest, BoostedStreamsEqualTheEngineFedTheSameSamples)
{
    for (const StreamCase& c : kStreams) {
        const TempWavFile wav(L"filter", c.wavSpec, kSeconds * c.wavSpec.sampleRate);
        ASSERT_TRUE(wav.Written());
        for (float boost : {0.5f, 2.5f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << boost);
            ComPtr<IBaseFilter> filter = BoostedFilter(boost);
            ASSERT_NE(filter, nullptr);
            const GraphRun run = RunWavFile(wav.Path(), {filter.Get()});
            ASSERT_EQ(run.hr, S_OK) << run.failedStep;
            // Fatal, because the sizes cut up the file's data for the model below and have to add
            // up to exactly its length.
            ASSERT_EQ(Total(run.sizes), wav.Data().size());
            // The limiter carries its state from block to block, so the result depends on where
            // the stream is cut. The model is therefore fed the file in the same pieces the graph
            // delivered.
            EXPECT_TRUE(run.bytes == EngineModel(c.wavSpec, boost).Stream(wav.Data(), run.sizes));
            // Without this, a filter and a model that both left the data alone would pass.
            EXPECT_FALSE(run.bytes == wav.Data()) << "not boosted at all";
        }
    }
}

// One model serves both passes, as one filter does, so the second pass is expected to start from
// the limiter state the first one ended in. A filter that reset its engine on stop or run would be
// compared with the wrong state and fail.
TEST(TarnGraphTest, RunningAgainCarriesTheEngineOn)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    const TempWavFile wav(L"filter", wavSpec, kSeconds * wavSpec.sampleRate);
    ASSERT_TRUE(wav.Written());
    ComPtr<IBaseFilter> filter = BoostedFilter(2.5f);
    ASSERT_NE(filter, nullptr);
    EngineModel model(wavSpec, 2.5f);
    AudioGraph graph;
    ASSERT_EQ(graph.Build(wav.Path(), {filter.Get()}), S_OK) << graph.FailedStep();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        ASSERT_EQ(graph.RunToCompletion(), S_OK) << graph.FailedStep();
        const CollectedSamples collected = graph.Collected();
        ASSERT_EQ(Total(collected.sizes), wav.Data().size());
        EXPECT_TRUE(collected.bytes == model.Stream(wav.Data(), collected.sizes));
        ASSERT_EQ(graph.Stop(), S_OK);
        // The samples add up until they are cleared; left in place, the second pass would find
        // twice the file's size.
        graph.ClearCollected();
    }
    // The graph holds references to the filter until it is torn down, so the count is meaningful
    // only after this.
    graph.Teardown();
    EXPECT_EQ(RefCount(filter.Get()), 1u);
}

// Scales 16-bit samples down so that no boost below 8 reaches the limiter:
// each sample then shows the one factor it was processed at.
std::vector<uint8_t> QuietSignal(const WavSpec& wavSpec, size_t frames)
{
    std::vector<uint8_t> data = tarn::test::MakeTestSignal(wavSpec, frames);
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, data.data() + i, sizeof v);
        // The largest value, 32767, becomes 2047, and even eight times that is 16376, about half
        // of full scale.
        v = static_cast<int16_t>(v / 16);
        std::memcpy(data.data() + i, &v, sizeof v);
    }
    return data;
}

// Streams while a second thread changes the boost, then tries each collected sample against the
// three factors. A sample matches only if all of it was processed at one factor, so a change taken
// up in the middle of a sample fails.
TEST(TarnGraphTest, BoostChangedWhileStreamingNeverTearsASample)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    const TempWavFile wav(L"filter", wavSpec, QuietSignal(wavSpec, 10 * wavSpec.sampleRate));
    ASSERT_TRUE(wav.Written());
    const float factors[] = {0.5f, 2.0f, 3.0f};
    ComPtr<IBaseFilter> filter = BoostedFilter(factors[0]);
    ASSERT_NE(filter, nullptr);
    ComPtr<IVolumeBoost> control;
    ASSERT_EQ(filter.As(&control), S_OK);

    AudioGraph graph;
    ASSERT_EQ(graph.Build(wav.Path(), {filter.Get()}), S_OK) << graph.FailedStep();
    std::atomic<size_t> seen{0};
    // Storing index + 1 lets the first sample, index 0, already differ from the setter's starting
    // value of 0.
    graph.SetSampleHook([&](size_t index) { seen = index + 1; });
    std::atomic<bool> done{false};
    // Another thread moves the boost on whenever a sample has gone by, so the
    // changes land at arbitrary points of the stream.
    std::thread setter([&] {
        size_t last = 0;
        size_t turn = 0;
        while (!done) {
            if (seen != last) {
                last = seen;
                // The filter starts at factors[0], so the first change goes to 2.0, then 3.0, 0.5
                // and round again; each call is a real change.
                control->SetBoost(factors[++turn % std::size(factors)]);
            }
            std::this_thread::yield();
        }
    });
    const HRESULT hr = graph.RunToCompletion();
    // The thread is ended and joined before the assertion on the result, since a failed ASSERT
    // returns from the test and destroying a joinable std::thread terminates the process.
    done = true;
    setter.join();
    ASSERT_EQ(hr, S_OK) << graph.FailedStep();
    const CollectedSamples collected = graph.Collected();
    ASSERT_EQ(Total(collected.sizes), wav.Data().size()) << "the stream completes";

    std::set<float> used;
    size_t offset = 0;
    for (size_t i = 0; i < collected.sizes.size(); ++i) {
        const size_t size = collected.sizes[i];
        const std::vector<uint8_t> got(collected.bytes.begin() + offset, collected.bytes.begin() + offset + size);
        bool whole = false;
        for (float factor : factors) {
            std::vector<uint8_t> expected(wav.Data().begin() + offset, wav.Data().begin() + offset + size);
            // A fresh model for each try is enough: the quiet signal never reaches the limiter, so
            // no earlier sample influences this one.
            EngineModel(wavSpec, factor).Process(expected.data(), expected.size());
            if (got == expected) {
                whole = true;
                used.insert(factor);
                break;
            }
        }
        EXPECT_TRUE(whole) << "sample " << i << " was not processed at one factor";
        offset += size;
    }
    // If the setter never got its turn, every sample would match the first factor and the test
    // would prove nothing.
    EXPECT_GE(used.size(), 2u) << "the boost never changed during the stream";
    graph.Teardown();
}

TEST(TarnGraphTest, TheGraphCanStillReadTheDurationAndSeek)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    const TempWavFile wav(L"filter", wavSpec, 4 * wavSpec.sampleRate);
    ASSERT_TRUE(wav.Written());

    // The duration from a graph without the filter is the reference; that graph is gone before the
    // next one is built.
    LONGLONG baseline = 0;
    {
        AudioGraph graph;
        ASSERT_EQ(graph.Build(wav.Path(), {}), S_OK) << graph.FailedStep();
        ASSERT_EQ(graph.Seeking()->GetDuration(&baseline), S_OK);
    }
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ASSERT_NE(filter, nullptr);
    AudioGraph graph;
    ASSERT_EQ(graph.Build(wav.Path(), {filter.Get()}), S_OK) << graph.FailedStep();
    LONGLONG duration = 0;
    ASSERT_EQ(graph.Seeking()->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, baseline);
    EXPECT_GT(duration, 0);

    LONGLONG half = duration / 2;
    // Only the start moves; the stop position is left as it was, at the end of the file.
    ASSERT_EQ(graph.Seeking()->SetPositions(&half, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(graph.RunToCompletion(), S_OK) << graph.FailedStep();
    const CollectedSamples collected = graph.Collected();
    const std::vector<uint8_t>& data = wav.Data();
    ASSERT_GT(collected.bytes.size(), 0u);
    // The seek need not land exactly on the middle. Half of this 705600-byte file is 352800 bytes,
    // and anything below 529200 still shows that the stream did not start at the beginning.
    EXPECT_LT(collected.bytes.size(), data.size() * 3 / 4) << "the stream started from the seek position";
    // Keeps the iterator below from being moved back past the start of the data.
    ASSERT_LE(collected.bytes.size(), data.size());
    // Compared with the tail of the file, so the check holds wherever the seek landed.
    EXPECT_TRUE(std::equal(collected.bytes.begin(), collected.bytes.end(), data.end() - collected.bytes.size()))
        << "the second half of the file, unchanged";
    graph.Teardown();
}

TEST(TarnGraphTest, ThePinsAreConnectedInPlace)
{
    const WavSpec wavSpec{WavEncoding::ExtensibleFloat, 2, 48000, 32};
    const TempWavFile wav(L"filter", wavSpec, wavSpec.sampleRate / 2);
    ASSERT_TRUE(wav.Written());
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ASSERT_NE(filter, nullptr);
    AudioGraph graph;
    ASSERT_EQ(graph.Build(wav.Path(), {filter.Get()}), S_OK) << graph.FailedStep();

    // Zeroed so that freeing a format block is harmless for a type that was never filled in.
    AM_MEDIA_TYPE types[2] = {};
    const wchar_t* names[2] = {L"Input", L"Output"};
    for (int i = 0; i < 2; ++i) {
        ComPtr<IPin> pin;
        ASSERT_EQ(filter->FindPin(names[i], &pin), S_OK);
        ComPtr<IPin> peer;
        EXPECT_EQ(pin->ConnectedTo(&peer), S_OK);
        ASSERT_EQ(pin->ConnectionMediaType(&types[i]), S_OK);
    }
    EXPECT_TRUE(IsEqualGUID(types[0].majortype, MEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(types[0].subtype, types[1].subtype));
    // Equal sizes are required before memcmp, which would otherwise read past the shorter block.
    ASSERT_EQ(types[0].cbFormat, types[1].cbFormat);
    EXPECT_EQ(std::memcmp(types[0].pbFormat, types[1].pbFormat, types[0].cbFormat), 0);
    // ConnectionMediaType hands out a copy of the format block that the caller has to free.
    for (AM_MEDIA_TYPE& type : types) CoTaskMemFree(type.pbFormat);

    // The filter's figures come from the connected type.
    ComPtr<IVolumeBoost> control;
    ASSERT_EQ(filter.As(&control), S_OK);
    LONG bytes = 0;
    LONG align = 0;
    control->GetInputBufferSize(&bytes, &align);
    // 12288 bytes are 1536 frames of 8 bytes, 32 ms at 48 kHz; the alignment is one frame, two
    // channels of 4 bytes.
    EXPECT_EQ(bytes, 12288);
    EXPECT_EQ(align, 8);
    graph.Teardown();
}

// A player's float stream with one infinity in it: that sample comes out as
// full scale, and the limiter takes no level from it, so every other sample
// is what the stream with silence in its place gives.
TEST(TarnGraphTest, AnInfinityInAFloatStreamIsOneSampleAtFullScale)
{
    const WavSpec wavSpec{WavEncoding::ExtensibleFloat, 2, 48000, 32};
    std::vector<uint8_t> data = tarn::test::MakeTestSignal(wavSpec, kSeconds * wavSpec.sampleRate);
    // Frame 48000 of two channels, plus one for the right: sample 96001, byte 384004.
    const size_t at = (static_cast<size_t>(wavSpec.sampleRate) * 2 + 1) * sizeof(float);  // 1 s in, right channel
    const auto put = [](std::vector<uint8_t>& bytes, size_t offset, float v) {
        std::memcpy(bytes.data() + offset, &v, sizeof v);
    };
    std::vector<uint8_t> silenced = data;
    put(silenced, at, 0.0f);
    put(data, at, std::numeric_limits<float>::infinity());
    const TempWavFile wav(L"filter", wavSpec, data);
    ASSERT_TRUE(wav.Written());
    ComPtr<IBaseFilter> filter = BoostedFilter(2.5f);
    ASSERT_NE(filter, nullptr);
    const GraphRun run = RunWavFile(wav.Path(), {filter.Get()});
    ASSERT_EQ(run.hr, S_OK) << run.failedStep;
    ASSERT_EQ(Total(run.sizes), data.size());
    std::vector<uint8_t> expected = EngineModel(wavSpec, 2.5f).Stream(silenced, run.sizes);
    // Has to come before the full-scale value is put in, which alone would make the two differ.
    EXPECT_FALSE(expected == silenced) << "not boosted at all";
    put(expected, at, 1.0f);
    EXPECT_TRUE(run.bytes == expected);
}

// The boost of 2.5 is set and the graph still connects and runs at 384 kHz, yet the bytes must
// equal the file's: such a stream is passed on, neither refused nor boosted.
TEST(TarnGraphTest, AStreamAbove192kHzGoesThroughUnchanged)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 384000, 16};
    const TempWavFile wav(L"filter", wavSpec, wavSpec.sampleRate / 2);
    ASSERT_TRUE(wav.Written());
    ComPtr<IBaseFilter> filter = BoostedFilter(2.5f);
    ASSERT_NE(filter, nullptr);
    const GraphRun run = RunWavFile(wav.Path(), {filter.Get()});
    ASSERT_EQ(run.hr, S_OK) << run.failedStep;
    EXPECT_TRUE(run.bytes == wav.Data());
}

// The module must refuse to unload while the filter exists, even with the graph stopped, and agree
// once the inner scope has released both. The filter is declared before the graph, so the graph
// goes first.
TEST(TarnGraphTest, AWholeGraphCycleLeavesTheModuleUnloadable)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    const TempWavFile wav(L"filter", wavSpec, wavSpec.sampleRate / 2);
    ASSERT_TRUE(wav.Written());
    {
        ComPtr<IBaseFilter> filter = BoostedFilter(2.5f);
        ASSERT_NE(filter, nullptr);
        AudioGraph graph;
        ASSERT_EQ(graph.Build(wav.Path(), {filter.Get()}), S_OK) << graph.FailedStep();
        ASSERT_EQ(graph.RunToCompletion(), S_OK) << graph.FailedStep();
        ASSERT_EQ(graph.Stop(), S_OK);
        EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_FALSE);
        graph.Teardown();
        EXPECT_EQ(RefCount(filter.Get()), 1u);
    }
    EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_OK);
}

}  // namespace
