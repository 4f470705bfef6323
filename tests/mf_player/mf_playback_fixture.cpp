/*
 * Carries one played file through each test: SetUp makes a new transform, Open builds the topology
 * around it and sets it on a session, and the step methods each make one session call and wait for
 * its event. The steps use m_run without a check, so Open must have succeeded first. Their ASSERTs
 * leave only the method they stand in, so a caller has to look for a fatal failure itself before
 * going on.
 */
#include "mf_playback_fixture.h"

#include <limits>

#include "ref_count.h"
#include "renderer_topology.h"
#include "tarn_transform_module.h"

namespace tarn::test {

MfScope* MfPlaybackTest::s_mf = nullptr;

// s_mf is one pointer for all suites derived from this fixture; each suite starts the platform
// anew and leaves null behind.
void MfPlaybackTest::SetUpTestSuite() { s_mf = new MfScope; }

void MfPlaybackTest::TearDownTestSuite()
{
    delete s_mf;
    s_mf = nullptr;
}

void MfPlaybackTest::SetUp()
{
    ASSERT_TRUE(s_mf->Ok()) << "MFStartup: " << std::hex << s_mf->Result();
    m_transform = NewTarnTransform();
    ASSERT_NE(m_transform, nullptr);
    ASSERT_EQ(m_transform.As(&m_control), S_OK);
}

void MfPlaybackTest::Open(const WavSpec& format, double seconds)
{
    m_tone = MakeToneFile(format, seconds);
    ASSERT_TRUE(m_tone->Written());
    ASSERT_EQ(OpenMediaSource(m_tone->Path(), &m_source), S_OK);
    SourceStream stream;
    ASSERT_EQ(FirstStream(m_source.Get(), &stream), S_OK);
    // A type the transform refuses can crash Wine's topology loader.
    ASSERT_EQ(TransformTakesType(m_transform.Get(), stream.type.Get()), S_OK);
    // CD_TONE, PCM at 44100, gets a resampler here; otherwise m_resampler stays null and the
    // topology has no node for it.
    if (!DeviceTakes(stream.type.Get())) {
        ASSERT_EQ(NewResamplerToDevice(stream.type.Get(), &m_resampler), S_OK);
    }
    ComPtr<IMFTopology> topology;
    ASSERT_EQ(BuildRendererTopology(m_source.Get(), m_transform.Get(), m_resampler.Get(), &topology), S_OK);

    m_run = std::make_unique<MediaSessionRun>();
    ASSERT_EQ(m_run->Created(), S_OK);
    ASSERT_EQ(m_run->SetTopology(topology.Get()), S_OK);
    ASSERT_TRUE(m_run->WaitFor(MESessionTopologySet, STEP_TIMEOUT_MS)) << m_run->Describe();
    ComPtr<IMFClock> clock;
    ASSERT_EQ(m_run->Session()->GetClock(&clock), S_OK);
    ASSERT_EQ(clock.As(&m_clock), S_OK);
    // The device, and with it the capture, opens with the renderer.
    m_meter = std::make_unique<CaptureMeter>(CapturePath());
}

void MfPlaybackTest::StartAndWait(std::optional<double> positionS)
{
    std::optional<LONGLONG> position;
    // 2.0 s becomes 20000000. With no position the optional stays empty, which differs from a
    // start at 0.
    if (positionS) position = ToUnits(*positionS);
    ASSERT_EQ(m_run->Start(position), S_OK);
    ASSERT_TRUE(m_run->WaitFor(MESessionStarted, STEP_TIMEOUT_MS)) << m_run->Describe();
}

void MfPlaybackTest::PauseAndWait()
{
    ASSERT_EQ(m_run->Pause(), S_OK);
    ASSERT_TRUE(m_run->WaitFor(MESessionPaused, STEP_TIMEOUT_MS)) << m_run->Describe();
}

void MfPlaybackTest::StopAndWait()
{
    ASSERT_EQ(m_run->Stop(), S_OK);
    ASSERT_TRUE(m_run->WaitFor(MESessionStopped, STEP_TIMEOUT_MS)) << m_run->Describe();
}

// Also runs after a failed SetUp or Open, hence the null checks, and uses EXPECT so that one
// failure does not skip the remaining releases.
void MfPlaybackTest::TearDown()
{
    m_clock.Reset();
    if (m_run) {
        EXPECT_TRUE(m_run->CloseAndShutdown()) << m_run->Describe();
        m_run.reset();
    }
    if (m_source) {
        EXPECT_EQ(m_source->Shutdown(), S_OK);
        m_source.Reset();
    }
    m_resampler.Reset();
    // m_control is a reference to the same object, so it goes before the count; the one left is
    // m_transform's own.
    m_control.Reset();
    if (m_transform) {
        EXPECT_EQ(RefCount(m_transform.Get()), 1u) << "the session let the transform go";
        m_transform.Reset();
    }
    EXPECT_EQ(TarnTransformModule::Get().CanUnloadNow(), S_OK) << "nothing of the module is left alive";
    m_meter.reset();
    m_tone.reset();
}

double MfPlaybackTest::ClockS() const
{
    MFTIME time = 0;
    // Comparisons such as EXPECT_GT fail on NaN, where a 0 could pass for a real time.
    if (!m_clock || FAILED(m_clock->GetTime(&time))) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(time) / UNITS_PER_SECOND;
}

bool MfPlaybackTest::PlaysAtBoost(double boost) { return DeviceGetsToneAtBoost(*m_meter, boost); }

float MfPlaybackTest::Boost() const
{
    float boost = -1.0f;
    EXPECT_EQ(m_control->GetBoost(&boost), S_OK);
    return boost;
}

}  // namespace tarn::test
