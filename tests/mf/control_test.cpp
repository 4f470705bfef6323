// The control interface on the transform: the filter's answers (the shared
// suite), the format getters from the transform's own types, SetFormat as a
// change of both types, and a boost set from another thread while samples
// pass, which lands between two samples.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "control_suite.h"
#include "engine_model.h"
#include "mf_samples.h"
#include "tarn_transform_module.h"

INSTANTIATE_TEST_SUITE_P(Transform, VolumeBoostControlTest,
                         testing::Values(ControlSubject{"transform", NewTarnTransformControl, MF_E_INVALIDMEDIATYPE}));

namespace {

using namespace tarn::test;

TEST(TransformControlTest, TheFormatGettersReadTheTypesAHostSets)
{
    ComPtr<IMFTransform> transform = NewTarnTransform();
    ASSERT_NE(transform, nullptr);
    ComPtr<IVolumeBoost> control;
    ASSERT_EQ(transform.As(&control), S_OK);
    const std::vector<BYTE> block = FormatBlock(WithMask(Extensible(6, 16, MEDIASUBTYPE_PCM, 48000), 0x60F));
    ComPtr<IMFMediaType> type = TypeFromFormatBlock(block);
    ASSERT_EQ(transform->SetInputType(0, type.Get(), 0), S_OK);

    WAVEFORMATEXTENSIBLE input{};
    WAVEFORMATEXTENSIBLE output{};
    control->GetInputFormat(&input);
    control->GetOutputFormat(&output);
    EXPECT_EQ(std::memcmp(&input, block.data(), block.size()), 0);
    const WAVEFORMATEXTENSIBLE zero{};
    EXPECT_EQ(std::memcmp(&output, &zero, sizeof output), 0) << "no output type yet";
    LONG bytes = 0;
    LONG align = 0;
    control->GetInputBufferSize(&bytes, &align);
    EXPECT_EQ(bytes, 18432);
    EXPECT_EQ(align, 12);

    ASSERT_EQ(transform->SetOutputType(0, type.Get(), 0), S_OK);
    control->GetOutputFormat(&output);
    EXPECT_EQ(std::memcmp(&output, block.data(), block.size()), 0);
}

TEST(TransformControlTest, SetFormatSetsBothTypesAndWaitsForTheHeldSample)
{
    ComPtr<IVolumeBoost> control = NewTarnTransformControl();
    ASSERT_NE(control, nullptr);
    ComPtr<IMFTransform> transform;
    ASSERT_EQ(control.As(&transform), S_OK);
    const std::vector<BYTE> stereo = FormatBlock(IeeeFloat(2, 48000));
    ASSERT_EQ(control->SetFormat(reinterpret_cast<const WAVEFORMATEX*>(stereo.data())), S_OK);
    ComPtr<IMFMediaType> current;
    ASSERT_EQ(transform->GetInputCurrentType(0, &current), S_OK);
    UINT32 channels = 0;
    EXPECT_EQ(current->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels), S_OK);
    EXPECT_EQ(channels, 2u);
    ASSERT_EQ(transform->GetOutputCurrentType(0, &current), S_OK);
    GUID subtype{};
    EXPECT_EQ(current->GetGUID(MF_MT_SUBTYPE, &subtype), S_OK);
    EXPECT_EQ(subtype, MFAudioFormat_Float);

    ASSERT_EQ(transform->ProcessInput(0, NewSample(Bytes(800, 0)).Get(), 0), S_OK);
    const std::vector<BYTE> mono = FormatBlock(Pcm(1, 16, 8000));
    EXPECT_EQ(control->SetFormat(reinterpret_cast<const WAVEFORMATEX*>(mono.data())),
              MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING);
    WAVEFORMATEXTENSIBLE input{};
    control->GetInputFormat(&input);
    EXPECT_EQ(input.Format.nChannels, 2) << "the held sample's type stays";
    ComPtr<IMFSample> output;
    EXPECT_EQ(PullOutput(transform.Get(), output), S_OK);
    EXPECT_EQ(control->SetFormat(reinterpret_cast<const WAVEFORMATEX*>(mono.data())), S_OK);
}

// A boost set from another thread takes effect between two samples: every
// output is the input boosted through one factor from start to end, the
// factors only ever step from one set value to a later one, and the last
// one set is reached.
TEST(TransformControlTest, ABoostFromAnotherThreadLandsBetweenSamples)
{
    const WaveShape shape = Pcm(1, 16, 48000);
    ComPtr<IMFTransform> transform = NewTarnTransform();
    ASSERT_NE(transform, nullptr);
    ComPtr<IMFMediaType> type = TypeFromFormatBlock(FormatBlock(shape));
    ASSERT_EQ(SetBothTypes(transform.Get(), type.Get()), S_OK);
    ComPtr<IVolumeBoost> control;
    ASSERT_EQ(transform.As(&control), S_OK);

    // Quiet enough that no factor reaches the limiter: each output sample is
    // the input times the factor, rounded the engine's way, so the factor a
    // sample had can be read back from it.
    const std::vector<float> factors = {1.0f, 0.5f, 2.0f, 0.25f, 3.0f};
    const Bytes input = [] {
        Bytes b(960 * 2);
        for (size_t i = 0; i < b.size() / 2; ++i) {
            const int16_t v = static_cast<int16_t>(((i * 131) % 2001) - 1000);
            std::memcpy(&b[i * 2], &v, 2);
        }
        return b;
    }();
    std::vector<Bytes> expected;
    for (float factor : factors) {
        EngineModel model(FormatHead(shape), factor);
        Bytes e = input;
        model.Process(e.data(), e.size());
        expected.push_back(e);
    }

    // Boosts one sample and says which factor gave it: each sample must be
    // one factor's alone, never a mixture.
    const auto boostOne = [&](size_t* factor) {
        ASSERT_EQ(transform->ProcessInput(0, NewSample(input).Get(), 0), S_OK);
        ComPtr<IMFSample> output;
        ASSERT_EQ(PullOutput(transform.Get(), output), S_OK);
        const Bytes bytes = SampleBytes(output.Get());
        *factor = factors.size();
        for (size_t f = 0; f < factors.size(); ++f) {
            if (bytes == expected[f]) *factor = f;
        }
    };

    std::atomic<bool> done{false};
    // Joined however the test leaves.
    std::jthread setter([&] {
        for (int round = 0; round < 200; ++round) {
            for (size_t f = 1; f < factors.size(); ++f) control->SetBoost(factors[f]);
            std::this_thread::yield();
        }
        control->SetBoost(factors.back());
        done = true;
    });
    size_t samples = 0;
    size_t factor = 0;
    while (!done) {
        ASSERT_NO_FATAL_FAILURE(boostOne(&factor));
        ASSERT_LT(factor, factors.size()) << "sample " << samples << " mixes two factors";
        ++samples;
    }
    // Every boost is set: the next sample is the last one's.
    ASSERT_NO_FATAL_FAILURE(boostOne(&factor));
    EXPECT_EQ(factor, factors.size() - 1) << "after " << samples << " samples";
}

}  // namespace
