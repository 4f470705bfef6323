// The framework inside Wine's real filter graph, with the platform's File
// Source, WAVE Parser, Sample Grabber and Null Renderer around probe filters.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "graph_harness.h"
#include "media_type.h"
#include "probe_module.h"
#include "wav_writer.h"

namespace {

using tarn::test::AudioGraph;
using tarn::test::GraphRun;
using tarn::test::TempWavFile;
using tarn::test::WavSpec;

constexpr BYTE MASK_A = 0x5A;
constexpr BYTE MASK_B = 0xA5;
constexpr uint32_t SAMPLE_RATE = 44100;
constexpr WavSpec STEREO_16{tarn::test::WavEncoding::Pcm, 2, SAMPLE_RATE, 16};
// One second of 16-bit stereo: 25 samples of 40 ms from Wine's parser.
constexpr size_t ONE_SECOND = SAMPLE_RATE;
constexpr size_t FIVE_SECONDS = 5 * SAMPLE_RATE;
constexpr REFERENCE_TIME MEDIA_TIME_PER_SECOND = 10000000;
constexpr DWORD EVENT_TIMEOUT_MS = 10000;

std::vector<uint8_t> Masked(std::vector<uint8_t> data, BYTE mask)
{
    for (uint8_t& b : data) b ^= mask;
    return data;
}

class GraphTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shortFile = new TempWavFile(L"framework_1s", STEREO_16, ONE_SECOND, 7);
        longFile = new TempWavFile(L"framework_5s", STEREO_16, FIVE_SECONDS, 11);
        baseline = new GraphRun(tarn::test::RunWavFile(shortFile->Path(), {}));
    }
    static void TearDownTestSuite()
    {
        delete baseline;
        delete longFile;
        delete shortFile;
    }

    void SetUp() override
    {
        ASSERT_TRUE(shortFile->Written() && longFile->Written());
        ASSERT_EQ(baseline->hr, S_OK) << baseline->failedStep;
        ASSERT_EQ(baseline->bytes, shortFile->Data());
    }
    void TearDown() override
    {
        for (IBaseFilter* f : filters) EXPECT_EQ(f->Release(), 0u);
        EXPECT_EQ(probe::Module().CanUnloadNow(), S_OK);
    }

    IBaseFilter* NewFilter(REFCLSID clsid, BYTE mask)
    {
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(probe::Create(clsid, &filter), S_OK);
        if (!filter) return nullptr;
        probe::Probe(filter)->SetXorMask(mask);
        filters.push_back(filter);
        return filter;
    }

    // Runs the short file through the built graph to its end and checks that
    // it arrived whole, in the parser's sample sizes, masked with `mask`.
    static tarn::test::CollectedSamples PlayShortFile(AudioGraph& graph, BYTE mask)
    {
        EXPECT_EQ(graph.RunToCompletion(), S_OK) << graph.FailedStep();
        EXPECT_EQ(graph.Stop(), S_OK);
        tarn::test::CollectedSamples out = graph.Collected();
        EXPECT_EQ(out.bytes, Masked(shortFile->Data(), mask));
        EXPECT_EQ(out.sizes, baseline->sizes);
        return out;
    }

    static TempWavFile* shortFile;
    static TempWavFile* longFile;
    static GraphRun* baseline;
    std::vector<IBaseFilter*> filters;
};

TempWavFile* GraphTest::shortFile = nullptr;
TempWavFile* GraphTest::longFile = nullptr;
GraphRun* GraphTest::baseline = nullptr;

IPin* PinOf(IBaseFilter* filter, const wchar_t* name)
{
    IPin* pin = nullptr;
    EXPECT_EQ(filter->FindPin(name, &pin), S_OK);
    return pin;
}

IPin* Peer(IPin* pin)
{
    IPin* peer = nullptr;
    pin->ConnectedTo(&peer);
    if (peer) peer->Release();
    return peer;
}

// Runs the graph slowed down by a delay per sample, and returns once the
// sample `index` has reached the grabber, while the stream goes on.
void RunUntilSample(AudioGraph& graph, size_t index, DWORD slowDownMs)
{
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    graph.SetSampleHook([=](size_t at) {
        if (at == index) SetEvent(reached);
        Sleep(slowDownMs);
    });
    ASSERT_EQ(graph.Run(), S_OK);
    EXPECT_EQ(WaitForSingleObject(reached, EVENT_TIMEOUT_MS), WAIT_OBJECT_0);
    CloseHandle(reached);
}

// A thread's entry: runs the task it owns. WINAPI, which a lambda cannot be.
DWORD WINAPI RunTask(void* arg)
{
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(arg));
    (*owned)();
    return 0;
}

// Runs work on a thread of its own; wait for the returned handle, then close it.
HANDLE StartThread(std::function<void()> work)
{
    auto* task = new std::function<void()>(std::move(work));
    HANDLE thread = CreateThread(nullptr, 0, RunTask, task, 0, nullptr);
    if (!thread) delete task;
    return thread;
}

// True when the thread ended within the timeout.
bool Finished(HANDLE thread, DWORD timeoutMs)
{
    return thread && WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
}

TEST_F(GraphTest, ConnectsInTheChainAndPassesOneAllocatorThrough)
{
    IBaseFilter* probeFilter = NewFilter(CLSID_ProbeFilter, MASK_A);
    AudioGraph graph;
    ASSERT_EQ(graph.Build(shortFile->Path(), {probeFilter}), S_OK) << graph.FailedStep();

    IPin* input = PinOf(probeFilter, L"Input");
    IPin* output = PinOf(probeFilter, L"Output");
    IPin* parserOut = tarn::test::FindPinByDirection(graph.Parser(), PINDIR_OUTPUT);
    IPin* grabberIn = tarn::test::FindPinByDirection(graph.Grabber(), PINDIR_INPUT);
    EXPECT_EQ(Peer(input), parserOut);
    EXPECT_EQ(Peer(output), grabberIn);

    // Both sides carry the parser's type.
    AM_MEDIA_TYPE parserType{}, inputType{}, outputType{};
    ASSERT_EQ(parserOut->ConnectionMediaType(&parserType), S_OK);
    ASSERT_EQ(input->ConnectionMediaType(&inputType), S_OK);
    ASSERT_EQ(output->ConnectionMediaType(&outputType), S_OK);
    EXPECT_TRUE(CMediaType(inputType) == CMediaType(parserType));
    EXPECT_TRUE(CMediaType(outputType) == CMediaType(parserType));
    FreeMediaType(parserType);
    FreeMediaType(inputType);
    FreeMediaType(outputType);

    // Downstream took the upstream allocator.
    EXPECT_EQ(probe::Probe(probeFilter)->UsesOneAllocator(), S_OK);

    const tarn::test::CollectedSamples out = PlayShortFile(graph, MASK_A);

    const ProbeCounters c = probe::Counters(probeFilter);
    EXPECT_EQ(c.samples, static_cast<LONG>(baseline->sizes.size()));
    EXPECT_EQ(c.bytes, static_cast<LONGLONG>(shortFile->Data().size()));
    EXPECT_EQ(c.copies, 0);
    // The sample the grabber saw is the buffer the probe changed.
    ASSERT_FALSE(out.buffers.empty());
    EXPECT_EQ(out.buffers.back(), c.lastBuffer);
    // Samples come on the parser's streaming thread, the first while paused.
    EXPECT_NE(c.receiveThread, GetCurrentThreadId());
    EXPECT_GE(c.receivesWhilePaused, 1);
    // The segment and the end of the stream went downstream.
    LONGLONG duration = 0;
    ASSERT_EQ(graph.Seeking()->GetDuration(&duration), S_OK);
    EXPECT_EQ(c.newSegments, 1);
    EXPECT_EQ(c.segmentStart, 0);
    EXPECT_EQ(c.segmentStop, duration);
    EXPECT_EQ(c.segmentRate, 1.0);
    EXPECT_EQ(c.endOfStreams, 1);

    parserOut->Release();
    grabberIn->Release();
    input->Release();
    output->Release();
}

TEST_F(GraphTest, TwoProbesConnectToEachOtherAndShareTheAllocator)
{
    IBaseFilter* first = NewFilter(CLSID_ProbeFilter, MASK_A);
    IBaseFilter* second = NewFilter(CLSID_ProbeFilter, MASK_B);
    const GraphRun run = tarn::test::RunWavFile(shortFile->Path(), {first, second});
    ASSERT_EQ(run.hr, S_OK) << run.failedStep;
    EXPECT_EQ(run.bytes, Masked(shortFile->Data(), MASK_A ^ MASK_B));
    EXPECT_EQ(run.sizes, baseline->sizes);
    for (IBaseFilter* f : {first, second}) {
        const ProbeCounters c = probe::Counters(f);
        EXPECT_EQ(c.samples, static_cast<LONG>(baseline->sizes.size()));
        EXPECT_EQ(c.copies, 0);
        EXPECT_EQ(c.endOfStreams, 1);
        EXPECT_EQ(c.newSegments, 1);
    }
    EXPECT_EQ(probe::Counters(first).lastBuffer, probe::Counters(second).lastBuffer);
}

TEST_F(GraphTest, CopiesOnceWhenDownstreamInsistsOnItsOwnAllocator)
{
    IBaseFilter* probeFilter = NewFilter(CLSID_ProbeFilter, MASK_A);
    IBaseFilter* insister = NewFilter(CLSID_ProbeInsister, 0);
    AudioGraph graph;
    ASSERT_EQ(graph.Build(shortFile->Path(), {probeFilter, insister}), S_OK) << graph.FailedStep();
    EXPECT_EQ(probe::Probe(probeFilter)->UsesOneAllocator(), S_FALSE);
    EXPECT_EQ(probe::Probe(insister)->UsesOneAllocator(), S_OK);

    // Transformed exactly once: a second pass would undo the mask.
    const tarn::test::CollectedSamples out = PlayShortFile(graph, MASK_A);
    const ProbeCounters c = probe::Counters(probeFilter);
    EXPECT_EQ(c.samples, static_cast<LONG>(baseline->sizes.size()));
    EXPECT_EQ(c.copies, c.samples);
    EXPECT_EQ(probe::Counters(insister).samples, c.samples);
    // A copy may wait for a free buffer of the output's allocator.
    IPin* input = PinOf(probeFilter, L"Input");
    IMemInputPin* mem = nullptr;
    ASSERT_EQ(input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem)), S_OK);
    EXPECT_EQ(mem->ReceiveCanBlock(), S_OK);
    mem->Release();
    input->Release();
    EXPECT_EQ(c.endOfStreams, 1);

    // The copies keep the samples' times.
    ASSERT_EQ(out.startTimes.size(), baseline->sizes.size());
    for (size_t i = 1; i < out.startTimes.size(); ++i) EXPECT_GT(out.startTimes[i], out.startTimes[i - 1]);
    EXPECT_EQ(out.startTimes.front(), 0);
}

TEST_F(GraphTest, RunsStopsAndRunsAgainFromTheStart)
{
    IBaseFilter* probeFilter = NewFilter(CLSID_ProbeFilter, MASK_A);
    AudioGraph graph;
    ASSERT_EQ(graph.Build(shortFile->Path(), {probeFilter}), S_OK) << graph.FailedStep();
    const std::vector<uint8_t> expected = Masked(shortFile->Data(), MASK_A);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        graph.ClearCollected();
        ASSERT_EQ(graph.RunToCompletion(), S_OK) << graph.FailedStep();
        ASSERT_EQ(graph.Stop(), S_OK);
        EXPECT_EQ(graph.Collected().bytes, expected);
        const ProbeCounters c = probe::Counters(probeFilter);
        EXPECT_EQ(c.samples, pass * static_cast<LONG>(baseline->sizes.size()));
        EXPECT_EQ(c.newSegments, pass);
        EXPECT_EQ(c.endOfStreams, pass);
        EXPECT_EQ(c.startStreaming, pass);
        EXPECT_EQ(c.stopStreaming, pass);
    }
    FILTER_STATE state;
    EXPECT_EQ(probeFilter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphTest, StopsInMidStreamAndRunsAgain)
{
    IBaseFilter* probeFilter = NewFilter(CLSID_ProbeFilter, 0);
    AudioGraph graph;
    ASSERT_EQ(graph.Build(longFile->Path(), {probeFilter}), S_OK) << graph.FailedStep();

    // The hook slows the stream down so that Stop lands in its middle.
    constexpr size_t STOP_AFTER = 3;
    constexpr DWORD SLOW_DOWN_MS = 10;
    RunUntilSample(graph, STOP_AFTER, SLOW_DOWN_MS);
    ASSERT_EQ(graph.Stop(), S_OK);
    graph.SetSampleHook(nullptr);

    const size_t partial = graph.Collected().bytes.size();
    EXPECT_LT(partial, longFile->Data().size());
    const ProbeCounters stopped = probe::Counters(probeFilter);
    EXPECT_GT(stopped.samples, static_cast<LONG>(STOP_AFTER));
    EXPECT_EQ(stopped.endOfStreams, 0);
    EXPECT_EQ(stopped.stopStreaming, 1);

    graph.ClearCollected();
    ASSERT_EQ(graph.RunToCompletion(), S_OK) << graph.FailedStep();
    ASSERT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(graph.Collected().bytes, longFile->Data());
    EXPECT_EQ(probe::Counters(probeFilter).endOfStreams, 1);
}

// Stop waits for the sample being delivered; meanwhile the filters
// downstream, still inside that delivery, call back into the probe's pins
// (as renderers do when they look for seeking at the end of a stream).
TEST_F(GraphTest, StopWaitsForDeliveryWhileDownstreamCallsBack)
{
    IBaseFilter* probeFilter = NewFilter(CLSID_ProbeFilter, 0);
    IPin* output = PinOf(probeFilter, L"Output");
    AudioGraph graph;
    ASSERT_EQ(graph.Build(longFile->Path(), {probeFilter}), S_OK) << graph.FailedStep();

    constexpr size_t STOP_AT = 3;
    // Long enough for Stop to reach its wait for the delivery.
    constexpr DWORD LET_STOP_BLOCK_MS = 100;
    constexpr DWORD CALLBACK_TIMEOUT_MS = 3000;
    HANDLE stopper = nullptr;
    HRESULT stopResult = E_PENDING;
    std::atomic<bool> callbacksAnswered{false};
    HANDLE delivered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    graph.SetSampleHook([&](size_t index) {
        if (index != STOP_AT) return;
        stopper = StartThread([&] { stopResult = probeFilter->Stop(); });
        Sleep(LET_STOP_BLOCK_MS);
        HANDLE caller = StartThread([&] {
            IPin* peer = nullptr;
            if (output->ConnectedTo(&peer) == S_OK) peer->Release();
            IEnumMediaTypes* types = nullptr;
            if (output->EnumMediaTypes(&types) == S_OK) types->Release();
            FILTER_INFO info{};
            if (probeFilter->QueryFilterInfo(&info) == S_OK && info.pGraph) info.pGraph->Release();
            IMediaSeeking* seeking = nullptr;
            if (output->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)) == S_OK) {
                LONGLONG stop = 0;
                seeking->GetStopPosition(&stop);
                seeking->Release();
            }
            callbacksAnswered = true;
        });
        // Bounded: a deadlock shows as a failure, and this delivery then ends.
        Finished(caller, CALLBACK_TIMEOUT_MS);
        if (caller) CloseHandle(caller);
        SetEvent(delivered);
    });
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_EQ(WaitForSingleObject(delivered, EVENT_TIMEOUT_MS), WAIT_OBJECT_0);
    EXPECT_TRUE(callbacksAnswered) << "a call into the pins blocked while Stop waited";
    EXPECT_TRUE(Finished(stopper, EVENT_TIMEOUT_MS));
    EXPECT_EQ(stopResult, S_OK);
    if (stopper) CloseHandle(stopper);
    CloseHandle(delivered);
    graph.SetSampleHook(nullptr);
    graph.Stop();
    FILTER_STATE state;
    EXPECT_EQ(probeFilter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    output->Release();
}

TEST_F(GraphTest, GraphSeekingReachesTheSourceThroughTheProbe)
{
    IBaseFilter* probeFilter = NewFilter(CLSID_ProbeFilter, 0);
    AudioGraph plain;
    ASSERT_EQ(plain.Build(shortFile->Path(), {}), S_OK) << plain.FailedStep();
    LONGLONG plainDuration = 0;
    ASSERT_EQ(plain.Seeking()->GetDuration(&plainDuration), S_OK);
    plain.Teardown();
    EXPECT_EQ(plainDuration, MEDIA_TIME_PER_SECOND);

    AudioGraph graph;
    ASSERT_EQ(graph.Build(shortFile->Path(), {probeFilter}), S_OK) << graph.FailedStep();
    LONGLONG duration = 0;
    ASSERT_EQ(graph.Seeking()->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, plainDuration);
    DWORD capabilities = 0;
    ASSERT_EQ(graph.Seeking()->GetCapabilities(&capabilities), S_OK);
    EXPECT_TRUE(capabilities & AM_SEEKING_CanSeekAbsolute);

    // The output pin's own seeking interfaces answer the same.
    IPin* output = PinOf(probeFilter, L"Output");
    IMediaPosition* position = nullptr;
    ASSERT_EQ(output->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
    REFTIME seconds = 0;
    EXPECT_EQ(position->get_Duration(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 1.0);
    LONG canSeek = OAFALSE;
    EXPECT_EQ(position->CanSeekForward(&canSeek), S_OK);
    EXPECT_EQ(canSeek, OATRUE);
    position->Release();
    output->Release();

    // Start half way: what arrives is the second half of the data.
    LONGLONG start = duration / 2;
    ASSERT_EQ(graph.Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(graph.RunToCompletion(), S_OK) << graph.FailedStep();
    ASSERT_EQ(graph.Stop(), S_OK);
    const std::vector<uint8_t> got = graph.Collected().bytes;
    const size_t half = shortFile->Data().size() / 2;
    const size_t blockAlign = shortFile->Format().BlockAlign();
    ASSERT_LE(got.size(), half + blockAlign);
    ASSERT_GE(got.size(), half - blockAlign);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), shortFile->Data().end() - static_cast<ptrdiff_t>(got.size())));
}

TEST_F(GraphTest, SeekingWhileRunningFlushesThroughTheProbe)
{
    IBaseFilter* probeFilter = NewFilter(CLSID_ProbeFilter, 0);
    AudioGraph graph;
    ASSERT_EQ(graph.Build(longFile->Path(), {probeFilter}), S_OK) << graph.FailedStep();
    constexpr size_t SEEK_AFTER = 3;
    constexpr DWORD SLOW_DOWN_MS = 5;
    RunUntilSample(graph, SEEK_AFTER, SLOW_DOWN_MS);
    LONGLONG duration = 0;
    ASSERT_EQ(graph.Seeking()->GetDuration(&duration), S_OK);
    LONGLONG nearEnd = duration - MEDIA_TIME_PER_SECOND / 10;
    ASSERT_EQ(
        graph.Seeking()->SetPositions(&nearEnd, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
        S_OK);
    ASSERT_EQ(graph.WaitForCompletion(), S_OK) << graph.FailedStep();
    graph.SetSampleHook(nullptr);
    ASSERT_EQ(graph.Stop(), S_OK);

    const ProbeCounters c = probe::Counters(probeFilter);
    EXPECT_GE(c.beginFlushes, 1);
    EXPECT_EQ(c.endFlushes, c.beginFlushes);
    EXPECT_EQ(c.newSegments, 2);
    EXPECT_EQ(c.endOfStreams, 1);
    // Less than the whole file arrived, and it ends with the file's end.
    const std::vector<uint8_t> got = graph.Collected().bytes;
    EXPECT_LT(got.size(), longFile->Data().size());
    const size_t tail = shortFile->Format().BlockAlign() * (SAMPLE_RATE / 20);
    ASSERT_GE(got.size(), tail);
    EXPECT_TRUE(std::equal(got.end() - static_cast<ptrdiff_t>(tail), got.end(),
                           longFile->Data().end() - static_cast<ptrdiff_t>(tail)));
}

TEST_F(GraphTest, AWholeCycleLeavesNoReference)
{
    IBaseFilter* probeFilter = NewFilter(CLSID_ProbeFilter, MASK_A);
    {
        AudioGraph graph;
        ASSERT_EQ(graph.Build(shortFile->Path(), {probeFilter}), S_OK) << graph.FailedStep();
        EXPECT_GT(RefCount(probeFilter), 1u);
        ASSERT_EQ(graph.RunToCompletion(), S_OK) << graph.FailedStep();
        ASSERT_EQ(graph.Stop(), S_OK);
        IPin* output = PinOf(probeFilter, L"Output");
        IMediaSeeking* seeking = nullptr;
        ASSERT_EQ(output->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
        seeking->Release();
        output->Release();
        graph.Teardown();
    }
    EXPECT_EQ(RefCount(probeFilter), 1u);
    FILTER_INFO info{};
    ASSERT_EQ(probeFilter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
    for (const wchar_t* name : {L"Input", L"Output"}) {
        IPin* pin = PinOf(probeFilter, name);
        EXPECT_EQ(Peer(pin), nullptr);
        pin->Release();
    }
    EXPECT_EQ(probe::Module().CanUnloadNow(), S_FALSE);  // the probe itself is alive
}

// The connection protocol against the platform's own pins.
TEST_F(GraphTest, ConnectionProtocolWithThePlatformsPins)
{
    IBaseFilter* probeFilter = NewFilter(CLSID_ProbeFilter, 0);
    AudioGraph graph;
    // Source -> parser -> grabber -> null, then the probe on its own.
    ASSERT_EQ(graph.Build(shortFile->Path(), {}), S_OK) << graph.FailedStep();
    ASSERT_EQ(graph.Graph()->AddFilter(probeFilter, L"Probe"), S_OK);
    IPin* parserOut = tarn::test::FindPinByDirection(graph.Parser(), PINDIR_OUTPUT);
    IPin* grabberIn = tarn::test::FindPinByDirection(graph.Grabber(), PINDIR_INPUT);
    IPin* input = PinOf(probeFilter, L"Input");
    IPin* output = PinOf(probeFilter, L"Output");
    AM_MEDIA_TYPE streamType{};
    ASSERT_EQ(parserOut->ConnectionMediaType(&streamType), S_OK);
    ASSERT_EQ(graph.Graph()->Disconnect(parserOut), S_OK);
    ASSERT_EQ(graph.Graph()->Disconnect(grabberIn), S_OK);

    // Pins of one direction never connect.
    EXPECT_EQ(output->Connect(parserOut, nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(input->ReceiveConnection(grabberIn, &streamType), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(Peer(output), nullptr);
    // An output pin takes no connection: the attempt is undone.
    EXPECT_HRESULT_FAILED(input->Connect(parserOut, nullptr));
    EXPECT_EQ(Peer(input), nullptr);

    // The input refuses what its filter refuses, and a null type.
    CMediaType video(&MEDIATYPE_Video);
    EXPECT_EQ(input->ReceiveConnection(parserOut, &video), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(input->ReceiveConnection(parserOut, nullptr), E_POINTER);
    EXPECT_HRESULT_FAILED(graph.Graph()->ConnectDirect(parserOut, input, &video));
    EXPECT_EQ(Peer(input), nullptr);

    // A partial type: the parser picks its own type that matches.
    CMediaType audio(&MEDIATYPE_Audio);
    ASSERT_EQ(graph.Graph()->ConnectDirect(parserOut, input, &audio), S_OK);
    EXPECT_EQ(Peer(input), parserOut);
    EXPECT_EQ(input->ReceiveConnection(parserOut, &streamType), VFW_E_ALREADY_CONNECTED);

    // Now the output offers the upstream type...
    IEnumMediaTypes* offered = nullptr;
    ASSERT_EQ(output->EnumMediaTypes(&offered), S_OK);
    AM_MEDIA_TYPE* first = nullptr;
    ASSERT_EQ(offered->Next(1, &first, nullptr), S_OK);
    EXPECT_TRUE(CMediaType(*first) == CMediaType(streamType));
    DeleteMediaType(first);
    offered->Release();

    // ...refuses a full type upstream would not deliver...
    CMediaType otherRate(streamType);
    reinterpret_cast<WAVEFORMATEX*>(otherRate.pbFormat)->nSamplesPerSec /= 2;
    EXPECT_EQ(output->QueryAccept(&otherRate), S_FALSE);
    EXPECT_HRESULT_FAILED(output->Connect(grabberIn, &otherRate));
    EXPECT_EQ(Peer(output), nullptr);

    // ...and connects with the full type it carries.
    ASSERT_EQ(output->Connect(grabberIn, &streamType), S_OK);
    EXPECT_EQ(Peer(output), grabberIn);
    EXPECT_EQ(output->Connect(grabberIn, &streamType), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(probe::Probe(probeFilter)->UsesOneAllocator(), S_OK);

    // The input now offers the downstream pin's types.
    ASSERT_EQ(input->EnumMediaTypes(&offered), S_OK);
    offered->Release();

    // No disconnection while the filter streams.
    ASSERT_EQ(probeFilter->Pause(), S_OK);
    EXPECT_EQ(output->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(input->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(probeFilter->Stop(), S_OK);

    EXPECT_EQ(output->Disconnect(), S_OK);
    EXPECT_EQ(Peer(output), nullptr);
    EXPECT_EQ(output->Disconnect(), S_FALSE);
    AM_MEDIA_TYPE none;
    EXPECT_EQ(output->ConnectionMediaType(&none), VFW_E_NOT_CONNECTED);
    FreeMediaType(streamType);
    parserOut->Release();
    grabberIn->Release();
    input->Release();
    output->Release();
}

}  // namespace
