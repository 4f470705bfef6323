// Renegotiation: when one side of an in-place filter connects with a type
// other than the one the other side carries, the graph is asked to reconnect
// the other side. Three probes in a row, the middle one in a graph of the
// test's own that records what it is asked.
#include <gtest/gtest.h>

#include <vector>

#include "media_type.h"
#include "probe_module.h"
#include "recording_graph.h"

namespace {

using tarn::test::RecordingGraph;

CMediaType PcmType(DWORD sampleRate)
{
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, sampleRate, sampleRate * 4, 4, 16, 0};
    CMediaType mt;
    EXPECT_EQ(CreateAudioMediaType(&wfx, &mt, TRUE), S_OK);
    return mt;
}

struct ReconnectTest : testing::Test {
    virtual const CLSID& LastClass() const { return CLSID_ProbeFilter; }

    void SetUp() override
    {
        ASSERT_EQ(probe::Create(CLSID_ProbeFilter, &probes[0]), S_OK);
        ASSERT_EQ(probe::Create(CLSID_ProbeFilter, &probes[1]), S_OK);
        ASSERT_EQ(probe::Create(LastClass(), &probes[2]), S_OK);
        ASSERT_EQ(probes[1]->JoinFilterGraph(&graph, L"Middle"), S_OK);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(probes[i]->FindPin(L"Input", &in[i]), S_OK);
            ASSERT_EQ(probes[i]->FindPin(L"Output", &out[i]), S_OK);
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 3; ++i) {
            out[i]->Disconnect();
            in[i]->Disconnect();
            out[i]->Release();
            in[i]->Release();
        }
        probes[1]->JoinFilterGraph(nullptr, nullptr);
        for (IBaseFilter* f : probes) EXPECT_EQ(f->Release(), 0u);
        EXPECT_EQ(graph.References(), 1u);
        EXPECT_EQ(probe::Module().CanUnloadNow(), S_OK);
    }
    // Connects an output pin to an input pin with a full type, as a graph would.
    static HRESULT Link(IPin* output, IPin* input, const CMediaType& mt) { return output->Connect(input, &mt); }

    // Without IFilterGraph2, renegotiation asks Reconnect.
    RecordingGraph graph{RecordingGraph::Offers::FilterGraphOnly};
    IBaseFilter* probes[3] = {};
    IPin* in[3] = {};
    IPin* out[3] = {};
};

TEST_F(ReconnectTest, ASideConnectingWithAnotherTypeReconnectsTheOtherSide)
{
    // Which side of the middle probe connects first; the other side then
    // connects with another type, and the first side is to be reconnected.
    const struct {
        const char* name;
        bool outputFirst;
    } orders[] = {{"input first, then output", false}, {"output first, then input", true}};
    const CMediaType first = PcmType(44100);
    const CMediaType second = PcmType(48000);
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        graph.reconnected.clear();
        IPin* firstSide = order.outputFirst ? out[1] : in[1];
        if (order.outputFirst) {
            ASSERT_EQ(Link(out[1], in[2], first), S_OK);
        } else {
            ASSERT_EQ(Link(out[0], in[1], first), S_OK);
        }
        EXPECT_TRUE(graph.reconnected.empty());
        if (order.outputFirst) {
            ASSERT_EQ(Link(out[0], in[1], second), S_OK);
        } else {
            ASSERT_EQ(Link(out[1], in[2], second), S_OK);
        }
        ASSERT_EQ(graph.reconnected.size(), 1u);
        EXPECT_EQ(graph.reconnected[0], firstSide);
        for (IPin* pin : {out[0], in[1], out[1], in[2]}) pin->Disconnect();
    }
}

TEST_F(ReconnectTest, TheSameTypeOnBothSidesAsksForNothing)
{
    const CMediaType type = PcmType(44100);
    ASSERT_EQ(Link(out[0], in[1], type), S_OK);
    ASSERT_EQ(Link(out[1], in[2], type), S_OK);
    EXPECT_TRUE(graph.reconnected.empty());
    EXPECT_EQ(probe::Probe(probes[1])->UsesOneAllocator(), S_OK);

    // Connected the other way round: still nothing.
    ASSERT_EQ(out[1]->Disconnect(), S_OK);
    ASSERT_EQ(in[2]->Disconnect(), S_OK);
    ASSERT_EQ(out[0]->Disconnect(), S_OK);
    ASSERT_EQ(in[1]->Disconnect(), S_OK);
    ASSERT_EQ(Link(out[1], in[2], type), S_OK);
    ASSERT_EQ(Link(out[0], in[1], type), S_OK);
    EXPECT_TRUE(graph.reconnected.empty());
}

TEST_F(ReconnectTest, ARefusedTypeConnectsNothingAndAsksForNothing)
{
    const CMediaType first = PcmType(44100);
    ASSERT_EQ(Link(out[0], in[1], first), S_OK);
    // The filter's own type check refuses video, whatever its format block.
    const CMediaType video(&MEDIATYPE_Video);
    CMediaType fullVideo(video);
    fullVideo.SetSubtype(&MEDIASUBTYPE_PCM);
    fullVideo.SetFormatType(&FORMAT_WaveFormatEx);
    fullVideo.SetFormat(first.Format(), first.FormatLength());
    EXPECT_EQ(Link(out[1], in[2], fullVideo), VFW_E_TYPE_NOT_ACCEPTED);
    IPin* peer = nullptr;
    EXPECT_EQ(out[1]->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_TRUE(graph.reconnected.empty());
}

// The last filter insists on its own allocator, so the middle one copies.
struct CopyingReconnectTest : ReconnectTest {
    const CLSID& LastClass() const override { return CLSID_ProbeInsister; }
};

TEST_F(CopyingReconnectTest, WhileCopyingAndActiveTheOutputTakesOnlyItsType)
{
    const CMediaType current = PcmType(44100);
    const CMediaType other = PcmType(48000);
    ASSERT_EQ(Link(out[0], in[1], current), S_OK);
    ASSERT_EQ(Link(out[1], in[2], current), S_OK);
    ASSERT_EQ(probe::Probe(probes[1])->UsesOneAllocator(), S_FALSE);

    // Stopped, a type the upstream pin accepts would do.
    EXPECT_EQ(out[1]->QueryAccept(&other), S_OK);
    ASSERT_EQ(probes[1]->Pause(), S_OK);
    EXPECT_EQ(out[1]->QueryAccept(&other), S_FALSE);
    EXPECT_EQ(out[1]->QueryAccept(&current), S_OK);
    ASSERT_EQ(probes[1]->Stop(), S_OK);
    EXPECT_EQ(out[1]->QueryAccept(&other), S_OK);
}

}  // namespace
