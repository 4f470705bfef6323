// A stream whose format changes on the way: an upstream pin attaches a new
// media type to a sample, and the stream goes on in it from that sample.
// The filter sits between hand-made pins; where its errors matter it is in
// Wine's own filter graph, whose event sink gets them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "direct_chain.h"
#include "engine_model.h"
#include "media_type.h"
#include "recording_graph.h"

namespace {

using tarn::test::MakeTestSignal;
using tarn::test::RecordingGraph;
using tarn::test::WavEncoding;
using tarn::test::WavSpec;

// Drives the filter with generated signals in several wave formats and compares what arrives
// downstream, byte for byte, with an EngineModel fed the same data. The type changes in mid-stream
// on a sample, or between two streams through a new connection or SetFormat; ExpectFiltersFormatIs
// then checks that the pins and the control interface agree on it. Each run keeps one model, which
// must get the same data in the same order and switch format at the same sample as the filter.
// Refused types run in ChainInWineGraph, where the error events can be read back.
constexpr float kBoost = 2.5f;
// The frames of each part's samples: whole samples of different lengths.
constexpr size_t kSampleFrames[] = {1024, 441, 2000};

struct Part {
    const char* name;
    WavSpec wavSpec;
    LONG bufferBytes;  // 32 ms in whole frames
};

// The byte figures round down to whole frames: 32 ms at 44100 Hz is 1411.2 frames, so 1411, which
// makes 5644 bytes at 4 bytes a frame, 16932 at 12 and 11288 at 8. At 48000 Hz it is exactly 1536
// frames, or 6144 bytes.
const Part kStereo{"16-bit stereo", {WavEncoding::Pcm, 2, 44100, 16}, 5644};
const Part kSixChannels{"six channels", {WavEncoding::ExtensiblePcm, 6, 44100, 16}, 16932};
const Part kFloat{"float", {WavEncoding::Float, 2, 44100, 32}, 11288};
const Part k48kHz{"48 kHz", {WavEncoding::Pcm, 2, 48000, 16}, 6144};

bool SameType(const TestMediaType& a, const TestMediaType& b)
{
    // The sample size and the flags of AM_MEDIA_TYPE are left out, so two types that differ just
    // in those count as the same.
    return IsEqualGUID(a.get()->majortype, b.get()->majortype) && IsEqualGUID(a.get()->subtype, b.get()->subtype) &&
           IsEqualGUID(a.get()->formattype, b.get()->formattype) && a.Block() == b.Block();
}

TestMediaType ConnectionType(IPin* pin)
{
    // ConnectionMediaType gives the caller a format block to free, so the copy is built before
    // FreeMediaType releases it. The zeroed start leaves nothing to free if the call fails, and
    // the comparison in the caller then fails as well.
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(pin->ConnectionMediaType(&type), S_OK);
    TestMediaType copy(type);
    FreeMediaType(type);
    return copy;
}

// What the format getters copy out of a pin's type: the block, zero-filled.
WAVEFORMATEXTENSIBLE GetterBlock(const TestMediaType& type)
{
    WAVEFORMATEXTENSIBLE block{};
    // The smaller of the two sizes is copied. An 18-byte WAVEFORMATEX would leave the last 22 of
    // the structure's 40 bytes zero, and a longer block is cut at 40.
    std::memcpy(&block, type.Block().data(), std::min(type.Block().size(), sizeof block));
    return block;
}

// Both pins and every format getter of the control interface report the part's type.
void ExpectFiltersFormatIs(DirectChain& chain, const Part& part)
{
    const TestMediaType type = TypeOf(part.wavSpec);
    EXPECT_TRUE(SameType(ConnectionType(chain.input.Get()), type)) << "input pin";
    EXPECT_TRUE(SameType(ConnectionType(chain.output.Get()), type)) << "output pin";

    ComPtr<IVolumeBoost> control = chain.Control();
    const WAVEFORMATEXTENSIBLE want = GetterBlock(type);
    // Both start zeroed, so a getter that writes nothing fails the memcmp, which covers the whole
    // structure with the zero tail included.
    WAVEFORMATEXTENSIBLE input{};
    WAVEFORMATEXTENSIBLE output{};
    control->GetInputFormat(&input);
    control->GetOutputFormat(&output);
    EXPECT_EQ(std::memcmp(&input, &want, sizeof want), 0) << "GetInputFormat";
    EXPECT_EQ(std::memcmp(&output, &want, sizeof want), 0) << "GetOutputFormat";

    // Row 0 is the input side and row 1 the output side; in each, the buffer size comes first and
    // the block alignment second. For six channels both rows must read 16932 and 12.
    LONG sizes[2][2] = {};
    control->GetInputBufferSize(&sizes[0][0], &sizes[0][1]);
    control->GetOutputBufferSize(&sizes[1][0], &sizes[1][1]);
    for (const LONG* figures : sizes) {
        EXPECT_EQ(figures[0], part.bufferBytes);
        EXPECT_EQ(figures[1], part.wavSpec.BlockAlign());
    }
}

// How samples reach downstream: the upstream allocator's, handed on; copies
// in the filter's own buffers; or samples that offer no IMediaSample2.
enum class Path { SharedBuffers, CopiedBuffers, PlainSamples };

const char* NameOf(Path path)
{
    switch (path) {
    case Path::SharedBuffers:
        return "one allocator";
    case Path::CopiedBuffers:
        return "samples copied";
    case Path::PlainSamples:
        return "samples without IMediaSample2";
    }
    return "";
}

// The first part gives the type the chain is connected in; each later one arrives as a new type on
// its first sample.
struct SwitchCase {
    const char* name;
    std::vector<Part> parts;
};

// The raw data goes into the filter, and the same data through the model, sample by sample. At the
// end the collected bytes are compared as one run, while sizes and types are checked per sample,
// so a lost sample or a type attached to the wrong one is told apart from wrong processing.
TEST(TarnFormatChangeTest, EachPartOfTheStreamIsProcessedInItsOwnFormat)
{
    const SwitchCase cases[] = {
        {"to six channels", {kStereo, kSixChannels}},
        {"to float", {kStereo, kFloat}},
        {"to 48 kHz", {kStereo, k48kHz}},
        {"through all of them and back", {kStereo, kSixChannels, kFloat, k48kHz, kStereo}},
    };
    for (Path path : {Path::SharedBuffers, Path::CopiedBuffers, Path::PlainSamples}) {
        for (const SwitchCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << NameOf(path));
            // Declared before the chain, so that it is destroyed after it, also when an ASSERT
            // leaves the loop early with the filter still joined to this graph.
            RecordingGraph graph(RecordingGraph::Offers::FilterGraph2);
            DirectChain chain;
            ASSERT_NE(chain.filter, nullptr);
            ASSERT_EQ(chain.filter->JoinFilterGraph(&graph, L"Quorvel"), S_OK);
            // Downstream refuses the upstream allocator: the filter copies into its own.
            if (path == Path::CopiedBuffers) chain.collector.allocatorsToRefuse = 1;
            chain.upstream.plainSamples = path == Path::PlainSamples;
            // An ASSERT inside a helper returns from the helper alone; this wrapper makes its
            // failure end the test too.
            ASSERT_NO_FATAL_FAILURE(MakeReady(chain, c.parts.front().wavSpec, kBoost));
            ASSERT_EQ(chain.filter->Pause(), S_OK);

            EngineModel model(c.parts.front().wavSpec, kBoost);
            std::vector<uint8_t> sent;
            std::vector<uint8_t> expected;
            std::vector<const Part*> changes;  // per sample: the part whose type it brought
            for (size_t p = 0; p < c.parts.size(); ++p) {
                const Part& part = c.parts[p];
                SCOPED_TRACE(part.name);
                const TestMediaType type = TypeOf(part.wavSpec);
                model.SetFormat(part.wavSpec);
                for (size_t i = 0; i < std::size(kSampleFrames); ++i) {
                    // A type goes with the first sample of each part but the first. Through all
                    // five parts there are 15 samples, and those at index 3, 6, 9 and 12 carry
                    // one.
                    const TestMediaType* newType = p > 0 && i == 0 ? &type : nullptr;
                    // The seed grows by one per sample, from 1, so the samples get different seeds
                    // and a swapped or repeated one can show in the comparison.
                    std::vector<uint8_t> data =
                        MakeTestSignal(part.wavSpec, kSampleFrames[i], static_cast<uint32_t>(changes.size() + 1));
                    ASSERT_EQ(chain.upstream.Deliver(data.data(), static_cast<long>(data.size()), newType), S_OK);
                    sent.insert(sent.end(), data.begin(), data.end());
                    // Process works in place, so this has to come after the raw data was delivered
                    // and added to `sent`.
                    model.Process(data.data(), data.size());
                    expected.insert(expected.end(), data.begin(), data.end());
                    changes.push_back(newType != nullptr ? &part : nullptr);
                }
                // Checked while the stream is still going, after the last sample of the part: the
                // pins' connection type must have followed the sample's without a stop.
                ExpectFiltersFormatIs(chain, part);
            }
            ASSERT_EQ(chain.upstream.DeliverEndOfStream(), S_OK);

            // Must hold before the loop below, which looks up the collected types by the index in
            // `changes`.
            ASSERT_EQ(chain.collector.sizes.size(), changes.size()) << "no sample is dropped";
            EXPECT_TRUE(chain.collector.bytes == expected) << "output differs from the engine fed each part's format";
            // Guards against an empty success: a filter and a model that both left the data alone
            // would pass the comparison above.
            EXPECT_FALSE(chain.collector.bytes == sent) << "the stream was not boosted at all";
            for (size_t i = 0; i < changes.size(); ++i) {
                const std::optional<TestMediaType>& carried = chain.collector.types[i];
                if (changes[i] == nullptr) {
                    EXPECT_FALSE(carried.has_value()) << "sample " << i << " brought no type";
                } else {
                    ASSERT_TRUE(carried.has_value()) << "sample " << i << " lost its new type on the way";
                    EXPECT_TRUE(SameType(*carried, TypeOf(changes[i]->wavSpec))) << "sample " << i;
                }
            }
            EXPECT_EQ(chain.collector.endOfStreams, 1);
            EXPECT_TRUE(graph.reconnected.empty()) << "the pins took the type in place";
            chain.Finish();
            EXPECT_EQ(chain.filter->JoinFilterGraph(nullptr, nullptr), S_OK);
        }
    }
}

struct BetweenStreamsCase {
    const char* name;
    Part first;
    Part second;
    bool bySetFormat;  // else the pins are disconnected and connected again
};

// The same filter plays two streams with the type changed while it is stopped. The collector is
// not emptied in between, so its bytes are compared with the processed data of both streams in a
// row.
TEST(TarnFormatChangeTest, AfterANewConnectionOrSetFormatTheNewTypeIsProcessed)
{
    const BetweenStreamsCase cases[] = {
        {"connected again in six channels", kStereo, kSixChannels, false},
        {"connected again in float", kStereo, kFloat, false},
        {"SetFormat to float", kStereo, kFloat, true},
        {"SetFormat to 48 kHz", kStereo, k48kHz, true},
    };
    for (const BetweenStreamsCase& c : cases) {
        SCOPED_TRACE(c.name);
        DirectChain chain;
        ASSERT_NO_FATAL_FAILURE(MakeReady(chain, c.first.wavSpec, kBoost));
        // The filter's engine carries on from one stream to the next, and so does the model's.
        EngineModel model(c.first.wavSpec, kBoost);
        std::vector<uint8_t> expected;
        // Cuts one signal into the three sample lengths and gives filter and model the same cuts.
        // In 16-bit stereo they are 4096, 1764 and 8000 bytes, 13860 in all, which is 3465 frames.
        const auto stream = [&](const Part& part, uint32_t seed) {
            std::vector<size_t> sizes;
            for (size_t frames : kSampleFrames) sizes.push_back(frames * part.wavSpec.BlockAlign());
            const std::vector<uint8_t> data =
                MakeTestSignal(part.wavSpec, Total(sizes) / part.wavSpec.BlockAlign(), seed);
            ASSERT_EQ(chain.Stream(data, sizes), S_OK);
            const std::vector<uint8_t> processed = model.Stream(data, sizes);
            expected.insert(expected.end(), processed.begin(), processed.end());
        };
        ASSERT_NO_FATAL_FAILURE(stream(c.first, 1));
        // DirectShow pins can be disconnected only while their filter is stopped.
        ASSERT_EQ(chain.filter->Stop(), S_OK);

        const TestMediaType second = TypeOf(c.second.wavSpec);
        if (c.bySetFormat) {
            // The cast works for plain and extensible types alike, since both blocks begin with a
            // WAVEFORMATEX.
            ASSERT_EQ(chain.Control()->SetFormat(reinterpret_cast<const WAVEFORMATEX*>(second.Block().data())), S_OK);
        } else {
            // Both neighbours let go before Connect joins them in the second type. The filter
            // object stays the same, which is why the model is kept as well.
            chain.upstream.DisconnectAll();
            chain.collector.DisconnectAll();
            ASSERT_EQ(chain.Connect(second), S_OK);
        }
        ExpectFiltersFormatIs(chain, c.second);
        model.SetFormat(c.second.wavSpec);
        ASSERT_NO_FATAL_FAILURE(stream(c.second, 2));

        EXPECT_TRUE(chain.collector.bytes == expected) << "output differs from the engine fed each stream's format";
        EXPECT_EQ(chain.collector.endOfStreams, 2);
    }
}

// For EC_ERRORABORT param1 is the HRESULT. TakeEvents frees the parameters before it returns, so
// for an event whose param1 is a string or pointer the value must not be followed.
struct GraphEvent {
    long code;
    LONG_PTR param1;
};

// The chain's filter in Wine's own filter graph, whose event sink gets what
// the filter reports.
struct ChainInWineGraph {
    // First member, so destroyed last: the graph and event pointers are released while the chain
    // still exists.
    DirectChain chain;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaEvent> events;

    // A constructor cannot use ASSERT, so it returns early and leaves `events` null, which the
    // test has to check before it calls TakeEvents.
    ChainInWineGraph()
    {
        if (chain.filter == nullptr) return;
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
        if (graph == nullptr) return;
        EXPECT_EQ(graph->AddFilter(chain.filter.Get(), L"Quorvel"), S_OK);
        EXPECT_EQ(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())), S_OK);
    }
    ~ChainInWineGraph()
    {
        chain.Finish();
        if (graph != nullptr) graph->RemoveFilter(chain.filter.Get());
    }
    ChainInWineGraph(const ChainInWineGraph&) = delete;
    ChainInWineGraph& operator=(const ChainInWineGraph&) = delete;

    // The events the graph holds for its application, in order.
    std::vector<GraphEvent> TakeEvents()
    {
        std::vector<GraphEvent> taken;
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        // A timeout of 0 means no waiting: the loop ends once the queue is empty. Events leave the
        // queue when read, so a second call sees just those that came since.
        while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            taken.push_back({code, param1});
            events->FreeEventParams(code, param1, param2);
        }
        return taken;
    }
};

size_t ErrorAborts(const std::vector<GraphEvent>& events, HRESULT reason)
{
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const GraphEvent& e) {
        // An HRESULT is a signed 32-bit value, so a failure code is sign-extended in a 64-bit
        // LONG_PTR. The cast widens `reason` the same way; comparing it as unsigned would not
        // match.
        return e.code == EC_ERRORABORT && e.param1 == static_cast<LONG_PTR>(reason);
    }));
}

struct RefusalCase {
    const char* name;
    TestMediaType type;
    HRESULT downstreamAnswer;  // to QueryAccept of the new type
};

// In the first three cases downstream would accept, so the refusal must come from the filter; in
// the last the type is 48 kHz stereo and downstream says no. The outcome has to be the same for
// all four.
TEST(TarnFormatChangeTest, ARefusedTypeEndsTheStreamWithAnErrorToTheGraph)
{
    const RefusalCase cases[] = {
        {"24-bit samples", TestMediaType(Pcm(2, 24)), S_OK},
        {"twelve channels", TestMediaType(Pcm(12, 16)), S_OK},
        {"not audio", TestMediaType(MEDIATYPE_Video, FORMAT_WaveFormatEx, FormatBlock(Pcm(2, 16))), S_OK},
        {"a type downstream refuses", TestMediaType(Pcm(2, 16, 48000)), S_FALSE},
    };
    const WavSpec& wavSpec = kStereo.wavSpec;
    const std::vector<uint8_t> data = MakeTestSignal(wavSpec, kSampleFrames[0]);
    const long length = static_cast<long>(data.size());
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChainInWineGraph inGraph;
        DirectChain& chain = inGraph.chain;
        ASSERT_NE(inGraph.events, nullptr);
        ASSERT_NO_FATAL_FAILURE(MakeReady(chain, wavSpec, kBoost));
        ASSERT_EQ(chain.filter->Pause(), S_OK);
        EngineModel model(wavSpec, kBoost);
        std::vector<uint8_t> expected;
        // Sends the same 4096 bytes each time and adds the model's output to `expected`. The model
        // lives through the stop below, so the second call continues from its state after the
        // first.
        const auto deliverProcessed = [&] {
            ASSERT_EQ(chain.upstream.Deliver(data.data(), length), S_OK);
            std::vector<uint8_t> processed = data;
            model.Process(processed.data(), processed.size());
            expected.insert(expected.end(), processed.begin(), processed.end());
        };
        ASSERT_NO_FATAL_FAILURE(deliverProcessed());
        // Empties the queue, so that the later counts hold nothing from starting up.
        inGraph.TakeEvents();

        // Set after MakeReady, so the refusal meets the type change and not the first connection.
        chain.collector.acceptAnswer = c.downstreamAnswer;
        // The graph learns of the error before a renderer could report the end.
        std::vector<GraphEvent> beforeTheEnd;
        chain.collector.onEndOfStream = [&] { beforeTheEnd = inGraph.TakeEvents(); };
        // Two codes are involved: the upstream caller gets VFW_E_INVALIDMEDIATYPE, and the graph's
        // event carries VFW_E_TYPE_NOT_ACCEPTED.
        EXPECT_EQ(chain.upstream.Deliver(data.data(), length, &c.type), VFW_E_INVALIDMEDIATYPE);
        // The hook refers to `beforeTheEnd`, which is destroyed before `inGraph`; left in place it
        // could be called from chain.Finish with a dangling reference.
        chain.collector.onEndOfStream = nullptr;
        EXPECT_EQ(chain.collector.endOfStreams, 1) << "the stream ended downstream";
        EXPECT_EQ(ErrorAborts(beforeTheEnd, VFW_E_TYPE_NOT_ACCEPTED), 1u);

        // The stream stays ended: nothing of it is taken in any format.
        EXPECT_EQ(chain.upstream.Deliver(data.data(), length), VFW_E_RUNTIME_ERROR);
        chain.upstream.DeliverEndOfStream();
        EXPECT_EQ(chain.collector.endOfStreams, 1) << "no second end of the stream";
        EXPECT_EQ(chain.collector.sizes.size(), 1u) << "only the sample before the refused type went on";
        EXPECT_TRUE(chain.collector.bytes == expected);
        ExpectFiltersFormatIs(chain, kStereo);

        // Stopping and starting again begins a new stream in the pins' type.
        chain.collector.acceptAnswer = S_OK;
        ASSERT_EQ(chain.filter->Stop(), S_OK);
        ASSERT_EQ(chain.filter->Pause(), S_OK);
        ASSERT_NO_FATAL_FAILURE(deliverProcessed());
        EXPECT_TRUE(chain.collector.bytes == expected);
        // Counts what came after the hook emptied the queue, the refused delivery and the restart
        // included, so the error was reported once in all.
        EXPECT_EQ(ErrorAborts(inGraph.TakeEvents(), VFW_E_TYPE_NOT_ACCEPTED), 0u);
    }
}

}  // namespace
