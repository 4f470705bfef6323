// The filter between hand-made pins, outside any graph manager: the
// reconnection it asks of its graph, and streams no parser would deliver.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "direct_chain.h"
#include "engine_model.h"
#include "recording_graph.h"

namespace {

using tarn::test::MakeTestSignal;
using tarn::test::RecordingGraph;
using tarn::test::WavEncoding;
using tarn::test::WavSpec;

struct ReconnectCase {
    const char* name;
    bool outputFirst;
    DWORD outputRate;  // the input always carries 44100 Hz
    // Counts the pins the filter hands to the graph for reconnection across both connections of
    // the case, whichever pin came first.
    size_t reconnects;
};

TEST(TarnConnectionTest, AsksTheGraphToReconnectTheInputForANewOutputType)
{
    // Only an output that settles on another type after the input is connected needs help: the
    // input at 44100 Hz no longer matches 48000 Hz, so one reconnection is expected. With equal
    // types nothing differs, and when the input comes last no request may follow, although the
    // rates differ.
    const ReconnectCase cases[] = {
        {"output connected with another type", false, 48000, 1},
        {"output connected with the input's type", false, 44100, 0},
        {"input connected after the output", true, 48000, 0},
    };
    for (const ReconnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the chain so that it is destroyed after it: if an assertion leaves the
        // loop early, the filter is still joined to this graph while the chain is torn down.
        RecordingGraph graph(RecordingGraph::Offers::FilterGraph2);
        DirectChain chain;
        ASSERT_NE(chain.filter, nullptr);
        ASSERT_EQ(chain.filter->JoinFilterGraph(&graph, L"Quorvel"), S_OK);
        const TestMediaType inputType(Pcm(2, 16, 44100));
        const TestMediaType outputType(Pcm(2, 16, c.outputRate));
        if (c.outputFirst) {
            ASSERT_EQ(chain.ConnectOutput(outputType), S_OK);
            ASSERT_EQ(chain.ConnectInput(inputType), S_OK);
        } else {
            ASSERT_EQ(chain.ConnectInput(inputType), S_OK);
            ASSERT_EQ(chain.ConnectOutput(outputType), S_OK);
        }
        EXPECT_EQ(graph.reconnected.size(), c.reconnects);
        if (c.reconnects > 0) {
            EXPECT_EQ(graph.reconnected.back(), chain.input.Get());
        }
        // The filter is still joined here. A filter holds its graph without a counted reference,
        // so a count above one would mean a reference taken during the connections was kept.
        EXPECT_EQ(graph.References(), 1u) << "the graph's reference from QueryFilterInfo is given back";
        chain.Finish();
        EXPECT_EQ(chain.filter->JoinFilterGraph(nullptr, nullptr), S_OK);
    }
}

TEST(TarnConnectionTest, OutsideAGraphNoReconnectionIsAskedFor)
{
    DirectChain chain;
    ASSERT_NE(chain.filter, nullptr);
    ASSERT_EQ(chain.ConnectInput(TestMediaType(Pcm(2, 16, 44100))), S_OK);
    EXPECT_EQ(chain.ConnectOutput(TestMediaType(Pcm(2, 16, 48000))), S_OK);
}

struct HostileCase {
    const char* name;
    WavSpec wavSpec;
    float boost;
};

// Sizes in bytes: whole frames, less than a frame, nothing, frames with a
// remainder, one byte, more frames, and a short tail.
std::vector<size_t> HostileSizes(size_t blockAlign)
{
    // With 4-byte frames this gives 400, 3, 0, 1003, 1, 16384 and 3 bytes; 1003 is 250 frames and
    // 3 bytes over. The largest sample, 4096 frames of 24 bytes for six float channels, is 98304
    // bytes and has to stay within kBufferBytes (131072).
    return {100 * blockAlign, blockAlign - 1, 0, 250 * blockAlign + blockAlign / 2 + 1, 1, 4096 * blockAlign, 3};
}

TEST(TarnConnectionTest, SamplesOfAnyLengthGoOnAndOnlyWholeFramesAreProcessed)
{
    const HostileCase cases[] = {
        {"8-bit mono", {WavEncoding::Pcm, 1, 22050, 8}, 2.5f},
        {"16-bit stereo", {WavEncoding::Pcm, 2, 44100, 16}, 2.5f},
        {"16-bit stereo at 0.5", {WavEncoding::Pcm, 2, 44100, 16}, 0.5f},
        {"float, six channels", {WavEncoding::ExtensibleFloat, 6, 48000, 32}, 4.0f},
        {"float stereo, tag 3", {WavEncoding::Float, 2, 48000, 32}, 2.5f},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        DirectChain chain;
        // An ASSERT inside a helper only leaves the helper, so this wrapper is what ends the test
        // when the chain could not be connected.
        ASSERT_NO_FATAL_FAILURE(MakeReady(chain, c.wavSpec, c.boost));

        const std::vector<size_t> sizes = HostileSizes(c.wavSpec.BlockAlign());
        // The division rounds down, so one frame is added and the surplus cut off by the resize:
        // 17794 bytes at 4 per frame give 4448 + 1 frames, or 17796 bytes, trimmed back to 17794.
        const size_t frames = Total(sizes) / c.wavSpec.BlockAlign() + 1;
        std::vector<uint8_t> data = MakeTestSignal(c.wavSpec, frames);
        data.resize(Total(sizes));
        ASSERT_EQ(chain.Stream(data, sizes), S_OK);

        ASSERT_EQ(chain.collector.sizes.size(), sizes.size()) << "no sample is dropped";
        for (size_t i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(chain.collector.sizes[i], static_cast<long>(sizes[i])) << "sample " << i;
        // The model gets the same cuts as the filter, because whole frames are counted per sample
        // and not over the joined stream.
        EngineModel model(c.wavSpec, c.boost);
        EXPECT_TRUE(chain.collector.bytes == model.Stream(data, sizes)) << "output differs from the engine's";
        // Without this the test would also pass if filter and model both left the data alone; no
        // case uses a boost of 1.
        EXPECT_FALSE(chain.collector.bytes == data) << "the stream was not boosted at all";
        EXPECT_EQ(chain.collector.endOfStreams, 1);
    }
}

TEST(TarnConnectionTest, TheBytesOfAnIncompleteFrameKeepTheirValues)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    DirectChain chain;
    ASSERT_NO_FATAL_FAILURE(MakeReady(chain, wavSpec, 3.0f));
    // Samples of 43 and 3 bytes: ten whole frames, then 3 bytes left over, then a sample that is
    // less than a frame. The last 6 bytes would hold a whole frame if they were joined, so they
    // stay unchanged only if frames are never put together across samples.
    const std::vector<size_t> sizes = {wavSpec.BlockAlign() * 10u + 3u, 3u};
    std::vector<uint8_t> data = MakeTestSignal(wavSpec, 12);
    data.resize(Total(sizes));
    ASSERT_EQ(chain.Stream(data, sizes), S_OK);
    ASSERT_EQ(chain.collector.bytes.size(), data.size());
    const size_t tail = wavSpec.BlockAlign() * 10u;
    EXPECT_EQ(std::vector<uint8_t>(chain.collector.bytes.begin() + tail, chain.collector.bytes.end()),
              std::vector<uint8_t>(data.begin() + tail, data.end()));
    // The whole frames must have changed, or the unchanged tail would say nothing about how frames
    // are counted.
    EXPECT_NE(std::vector<uint8_t>(chain.collector.bytes.begin(), chain.collector.bytes.begin() + tail),
              std::vector<uint8_t>(data.begin(), data.begin() + tail));
}

TEST(TarnConnectionTest, AStreamAbove192kHzGoesOnUnchanged)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 384000, 16};
    DirectChain chain;
    ASSERT_NO_FATAL_FAILURE(MakeReady(chain, wavSpec, 2.5f));
    // Each sample holds 3840 whole frames, 10 ms at 384 kHz, so no incomplete frame can be the
    // reason for the unchanged bytes.
    const std::vector<size_t> sizes(5, 15360);
    const std::vector<uint8_t> data = MakeTestSignal(wavSpec, Total(sizes) / wavSpec.BlockAlign());
    ASSERT_EQ(chain.Stream(data, sizes), S_OK);
    EXPECT_EQ(chain.collector.sizes.size(), sizes.size());
    EXPECT_TRUE(chain.collector.bytes == data);
}

TEST(TarnConnectionTest, FormatIsSetOnlyWhileNotStreaming)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    DirectChain chain;
    ASSERT_NE(chain.filter, nullptr);
    ASSERT_EQ(chain.Connect(TypeOf(wavSpec)), S_OK);
    ComPtr<IVolumeBoost> boost = chain.Control();
    const std::vector<BYTE> block = FormatBlock(Pcm(2, 16, 44100));
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(block.data());

    // The connected pins' type is the block the getters copy.
    WAVEFORMATEXTENSIBLE input{};
    boost->GetInputFormat(&input);
    EXPECT_EQ(std::memcmp(&input, block.data(), block.size()), 0);
    LONG bytes = 0;
    LONG align = 0;
    boost->GetInputBufferSize(&bytes, &align);
    // 32 ms at 44100 Hz are 1411.2 frames; 1411 whole frames of 4 bytes make 5644.
    EXPECT_EQ(bytes, 5644);
    EXPECT_EQ(align, 4);

    // Pausing already counts as streaming, so the format is refused from here on; after Stop it is
    // accepted again even though both pins are still connected.
    ASSERT_EQ(chain.filter->Pause(), S_OK);
    EXPECT_EQ(boost->SetFormat(format), VFW_E_NOT_STOPPED);
    ASSERT_EQ(chain.filter->Stop(), S_OK);
    EXPECT_EQ(boost->SetFormat(format), S_OK);
}

struct StreamCallCase {
    const char* name;
    std::function<HRESULT(DirectChain&)> call;
};

TEST(TarnConnectionTest, EndOfStreamAndStopWaitForTheSampleInDelivery)
{
    constexpr DWORD kWaitMs = 10000;
    // Long enough for a call that does not wait to have come back.
    constexpr DWORD kOvertakeMs = 200;
    const StreamCallCase cases[] = {
        {"EndOfStream", [](DirectChain& chain) { return chain.upstream.DeliverEndOfStream(); }},
        {"Stop", [](DirectChain& chain) { return chain.filter->Stop(); }},
    };
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    const std::vector<uint8_t> data = MakeTestSignal(wavSpec, 441);
    for (const StreamCallCase& c : cases) {
        SCOPED_TRACE(c.name);
        DirectChain chain;
        ASSERT_NO_FATAL_FAILURE(MakeReady(chain, wavSpec, 2.5f));
        ASSERT_EQ(chain.filter->Pause(), S_OK);
        // Both events are manual-reset and start unset, so a signal stays visible even if it comes
        // before the other thread starts to wait.
        const HANDLE delivering = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(delivering, nullptr);
        ASSERT_NE(release, nullptr);
        // Runs on the streaming thread inside the delivery and holds the sample there until the
        // test lets it go. The wait has a limit so that a failure ends the test and does not hang
        // it.
        chain.collector.onReceive = [&] {
            SetEvent(delivering);
            WaitForSingleObject(release, kWaitMs);
        };
        size_t samplesAtTheEnd = 0;
        chain.collector.onEndOfStream = [&] { samplesAtTheEnd = chain.collector.sizes.size(); };

        std::thread streaming([&] { chain.upstream.Deliver(data.data(), static_cast<long>(data.size())); });
        // An EXPECT and not an ASSERT: leaving the test now would destroy a std::thread that was
        // not joined, which terminates the process.
        EXPECT_EQ(WaitForSingleObject(delivering, kWaitMs), WAIT_OBJECT_0);
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            c.call(chain);
            returned = true;
        });
        Sleep(kOvertakeMs);
        EXPECT_FALSE(returned) << "came back while a sample was being delivered";
        // Must come before the joins, since the streaming thread sits in onReceive until then and
        // the caller is expected to wait for it.
        SetEvent(release);
        streaming.join();
        caller.join();
        // Stopping sends no end of stream from upstream, so the order is checked only where one
        // arrived. The joins above make samplesAtTheEnd, written on another thread, readable here.
        if (chain.collector.endOfStreams > 0) {
            EXPECT_EQ(samplesAtTheEnd, 1u) << "the end overtook the sample";
        }
        CloseHandle(release);
        CloseHandle(delivering);
    }
}

TEST(TarnConnectionTest, AnOutputAllocatorOfItsOwnKeepsWhatDownstreamAsksAcrossPause)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    DirectChain chain;
    ASSERT_NE(chain.filter, nullptr);
    // Downstream refuses the upstream allocator, so the output brings its own.
    chain.collector.allocatorsToRefuse = 1;
    constexpr long kWantedBuffers = 4;  // upstream has one
    // Set before connecting, because the allocator is agreed on while the output connects. The 64
    // bytes asked for are far below upstream's buffer size, so the checks show the larger size and
    // the larger count being kept together.
    chain.collector.requirements = ALLOCATOR_PROPERTIES{kWantedBuffers, 64, 1, 0};
    ASSERT_EQ(chain.Connect(TypeOf(wavSpec)), S_OK);
    IMemAllocator* allocator = chain.collector.Allocator();
    ASSERT_NE(allocator, nullptr);

    ALLOCATOR_PROPERTIES connected{};
    ASSERT_EQ(allocator->GetProperties(&connected), S_OK);
    EXPECT_EQ(connected.cBuffers, kWantedBuffers);
    EXPECT_GE(connected.cbBuffer, kBufferBytes) << "as large as upstream's buffers";

    ASSERT_EQ(chain.filter->Pause(), S_OK);
    ALLOCATOR_PROPERTIES paused{};
    ASSERT_EQ(allocator->GetProperties(&paused), S_OK);
    EXPECT_EQ(paused.cBuffers, kWantedBuffers) << "the buffers re-sized for the stream still serve downstream";
    EXPECT_GE(paused.cbBuffer, kBufferBytes);
}

TEST(TarnConnectionTest, AWholeCycleGivesBackEveryReference)
{
    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    {
        DirectChain chain;
        ASSERT_NE(chain.filter, nullptr);
        ASSERT_EQ(chain.Connect(TypeOf(wavSpec)), S_OK);
        const std::vector<size_t> sizes(3, 4096);
        ASSERT_EQ(chain.Stream(MakeTestSignal(wavSpec, 3 * 1024), sizes), S_OK);
        chain.Finish();
        EXPECT_EQ(chain.upstream.references.Count(), 1u);
        EXPECT_EQ(chain.collector.references.Count(), 1u);
        // The pin pointers are let go first so that the filter pointer is the only reference the
        // chain still holds when it is counted.
        chain.input.Reset();
        chain.output.Reset();
        EXPECT_EQ(RefCount(chain.filter.Get()), 1u);
    }
    EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_OK);
}

}  // namespace
