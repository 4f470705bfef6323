// The transform boosts every sample as the filter boosts a media sample:
// each output equals a gain engine of the test's own fed the same samples,
// for every format the filter takes, several boosts and awkward sample
// shapes (several buffers, partial frames, empty samples), in place and into
// samples the host gives, in turn.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_model.h"
#include "media_types.h"
#include "mf_samples.h"
#include "tarn_transform_module.h"

namespace {

using namespace tarn::test;

struct StreamCase {
    const char* name;
    WaveShape shape;
};

const StreamCase kStreams[] = {
    {"8-bit mono", Pcm(1, 8, 8000)},
    {"8-bit stereo", Pcm(2, 8, 22050)},
    {"16-bit mono", Pcm(1, 16, 48000)},
    {"16-bit stereo", Pcm(2, 16, 44100)},
    {"float mono", IeeeFloat(1, 48000)},
    {"float stereo", IeeeFloat(2, 44100)},
    {"extensible 16-bit 6 channels", WithMask(Extensible(6, 16, MEDIASUBTYPE_PCM, 48000), 0x3F)},
    {"extensible float 6 channels", WithMask(Extensible(6, 32, MEDIASUBTYPE_IEEE_FLOAT, 48000), 0x3F)},
    {"extensible 8-bit 11 channels", Extensible(11, 8, MEDIASUBTYPE_PCM, 16000)},
    {"extensible float 2 channels, no mask", Extensible(2, 32, MEDIASUBTYPE_IEEE_FLOAT, 96000)},
};

// Loud enough that every boost above 1 reaches the limiter.
Bytes Signal(const WaveShape& shape, size_t frames, uint32_t seed)
{
    Bytes bytes(frames * shape.blockAlign);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    if (shape.bits == 32) {
        // Floats within +-1.5, so that no value is NaN or infinite.
        auto* values = reinterpret_cast<float*>(bytes.data());
        for (size_t i = 0; i < bytes.size() / 4; ++i) {
            state = state * 1664525u + 1013904223u;
            values[i] = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 3.0f;
        }
    }
    return bytes;
}

class TransformStream {
public:
    explicit TransformStream(const WaveShape& shape)
        : m_shape(shape), m_block(FormatBlock(shape)), m_transform(NewTarnTransform())
    {
        EXPECT_NE(m_transform, nullptr);
        m_type = TypeFromFormatBlock(m_block);
        EXPECT_NE(m_type, nullptr);
        if (m_transform && m_type) {
            EXPECT_EQ(SetBothTypes(m_transform.Get(), m_type.Get()), S_OK);
        }
    }

    IMFTransform* Get() const { return m_transform.Get(); }
    WAVEFORMATEX Format() const { return FormatHead(m_shape); }

    void SetBoost(float boost)
    {
        ComPtr<IVolumeBoost> control;
        ASSERT_EQ(m_transform.As(&control), S_OK);
        ASSERT_EQ(control->SetBoost(boost), S_OK);
    }

    // One sample in, its output out: the transform's own sample, or one the
    // host gives.
    Bytes Pass(const Bytes& bytes, const std::vector<size_t>& buffers, bool intoHostSample = false)
    {
        ComPtr<IMFSample> input = NewSampleOfBuffers(bytes, buffers);
        EXPECT_NE(input, nullptr);
        if (!input) return {};
        EXPECT_EQ(m_transform->ProcessInput(0, input.Get(), 0), S_OK);
        ComPtr<IMFSample> output;
        if (intoHostSample) {
            output = NewEmptySample(static_cast<DWORD>(bytes.size() + 1));
            EXPECT_EQ(PullOutputInto(m_transform.Get(), output.Get()), S_OK);
        } else {
            EXPECT_EQ(PullOutput(m_transform.Get(), output), S_OK);
            EXPECT_EQ(output.Get(), input.Get()) << "the input sample comes back, processed in place";
        }
        ComPtr<IMFSample> none;
        EXPECT_EQ(PullOutput(m_transform.Get(), none), MF_E_TRANSFORM_NEED_MORE_INPUT);
        return SampleBytes(output.Get());
    }

private:
    WaveShape m_shape;
    std::vector<BYTE> m_block;
    ComPtr<IMFTransform> m_transform;
    ComPtr<IMFMediaType> m_type;
};

TEST(TransformProcessingTest, EverySampleEqualsTheEngineFedTheSameSamples)
{
    for (const StreamCase& c : kStreams) {
        for (float boost : {1.0f, 0.5f, 2.5f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << c.name << ", boost " << boost);
            TransformStream stream(c.shape);
            ASSERT_NE(stream.Get(), nullptr);
            stream.SetBoost(boost);
            EngineModel model(stream.Format(), boost);
            const size_t frame = c.shape.blockAlign;
            // Whole samples of several sizes, a partial frame at the end of
            // one, a sample shorter than a frame, and an empty one.
            const std::vector<size_t> lengths = {frame * 1600, frame * 441 + frame / 2, frame * 37, frame / 2, 0,
                                                 frame * 4096};
            uint32_t seed = 1;
            bool intoHostSample = false;
            for (size_t length : lengths) {
                SCOPED_TRACE(testing::Message() << length << " bytes");
                const Bytes input = Signal(c.shape, length / frame + 1, seed++);
                const Bytes sample(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
                Bytes expected = sample;
                model.Process(expected.data(), expected.size());
                if (boost != 1.0f && length >= frame) {
                    EXPECT_NE(expected, sample) << "a boost changes the samples";
                }
                EXPECT_EQ(stream.Pass(sample, {sample.size()}, intoHostSample), expected)
                    << (intoHostSample ? "into the host's sample" : "in place");
                intoHostSample = !intoHostSample;
            }
        }
    }
}

TEST(TransformProcessingTest, SeveralBuffersAreOneSource)
{
    const WaveShape shape = Pcm(2, 16, 44100);
    TransformStream stream(shape);
    ASSERT_NE(stream.Get(), nullptr);
    stream.SetBoost(3.0f);
    EngineModel model(stream.Format(), 3.0f);
    const Bytes sample = Signal(shape, 2000, 7);
    Bytes expected = sample;
    model.Process(expected.data(), expected.size());
    // Buffers that split frames and samples.
    EXPECT_EQ(stream.Pass(sample, {1, 4001, 3, 3995}), expected);
}

}  // namespace
