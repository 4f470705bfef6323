// The transform as a state machine, the way a host walks it: answers before
// any type is set, stream information, holding one sample, messages (flush
// keeps the engine's state, drain), a change of the input type between
// samples, samples the host gives, what a sample keeps besides its bytes,
// and bad arguments that must change nothing.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "engine_model.h"
#include "media_types.h"
#include "mf_samples.h"
#include "ref_count.h"
#include "tarn_transform_module.h"

namespace {

using namespace tarn::test;

// The tests drive one transform through ProcessInput, ProcessMessage and ProcessOutput and check
// the HRESULT, the status flags and the reference counts after each step that matters. Expected
// bytes come from an EngineModel given the same format, boost and sequence of samples; since the
// engine carries state from sample to sample, the model must see just the samples the transform
// really processed. The fixture supplies a transform with both types and the boost set, while the
// TransformStateTest cases start from a bare one. A held sample blocks further input and type
// changes until it is pulled or flushed, so most tests empty the transform before the next step.
const WaveShape kStereo16 = Pcm(2, 16, 44100);

Bytes Loud(size_t bytes, uint32_t seed)
{
    Bytes b(bytes);
    // Repeatable bytes that differ by seed: with seed 1, byte 0 is 101 and byte 8 is (296 + 101) ^
    // 1 = 396, cut to 140. The shifted term keeps the pattern from repeating every 256 bytes.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 37u + seed * 101u) ^ (i >> 3));
    return b;
}

// A transform with both types set and a boost that reaches the limiter.
class StreamingTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_transform = NewTarnTransform();
        ASSERT_NE(m_transform, nullptr);
        m_type = TypeFromFormatBlock(FormatBlock(kStereo16));
        // A sample is accepted only with both types set, so every fixture test can start feeding
        // at once.
        ASSERT_EQ(SetBothTypes(m_transform.Get(), m_type.Get()), S_OK);
        ComPtr<IVolumeBoost> control;
        ASSERT_EQ(m_transform.As(&control), S_OK);
        ASSERT_EQ(control->SetBoost(kBoost), S_OK);
    }

    void TearDown() override
    {
        // The pointer is null when SetUp failed to create the transform, and TearDown still runs
        // then.
        if (m_transform) {
            // A count above one means that a test, or an object it got from the transform, still
            // holds on to it. The control used in SetUp was released when SetUp returned.
            EXPECT_EQ(RefCount(m_transform.Get()), 1u) << "the test holds the only reference";
        }
    }

    // The temporary sample pointer dies with this statement, so an accepted sample lives on only
    // through the transform's own reference.
    HRESULT Feed(const Bytes& bytes) { return m_transform->ProcessInput(0, NewSample(bytes).Get(), 0); }

    // Models are built with this same constant; if the two boosts differed, the expected bytes
    // would not match.
    static constexpr float kBoost = 3.0f;
    ComPtr<IMFTransform> m_transform;
    ComPtr<IMFMediaType> m_type;
};

TEST(TransformStateTest, BeforeItsTypesTheTransformTakesAndGivesNothing)
{
    ComPtr<IMFTransform> transform = NewTarnTransform();
    ASSERT_NE(transform, nullptr);
    MFT_INPUT_STREAM_INFO input{};
    MFT_OUTPUT_STREAM_INFO output{};
    DWORD flags = 0;
    const Bytes bytes(400, 1);
    ComPtr<IMFSample> sample = NewSample(bytes);
    ComPtr<IMFSample> none;
    // The same refusals are expected twice: with nothing set, and again after the end of step 0
    // has set the input type but no output type.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "no type" : "an input type alone");
        EXPECT_EQ(transform->GetOutputStreamInfo(0, &output), MF_E_TRANSFORM_TYPE_NOT_SET);
        EXPECT_EQ(transform->GetInputStatus(0, &flags), MF_E_TRANSFORM_TYPE_NOT_SET);
        EXPECT_EQ(transform->GetOutputStatus(&flags), MF_E_TRANSFORM_TYPE_NOT_SET);
        EXPECT_EQ(transform->ProcessInput(0, sample.Get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
        EXPECT_EQ(PullOutput(transform.Get(), none), MF_E_TRANSFORM_TYPE_NOT_SET);
        EXPECT_EQ(none, nullptr);
        // The input stream information is asked for only here, while the input type is still
        // missing; the second step makes no claim about it.
        if (step == 0) {
            EXPECT_EQ(transform->GetInputStreamInfo(0, &input), MF_E_TRANSFORM_TYPE_NOT_SET);
            ComPtr<IMFMediaType> type = TypeFromFormatBlock(FormatBlock(kStereo16));
            ASSERT_EQ(transform->SetInputType(0, type.Get(), 0), S_OK);
        }
    }
    EXPECT_EQ(RefCount(sample.Get()), 1u) << "a refused sample is not kept";
}

TEST(TransformStateTest, FixedStreamsAndWhatASynchronousEffectDoesNotDo)
{
    ComPtr<IMFTransform> transform = NewTarnTransform();
    ASSERT_NE(transform, nullptr);
    // 9 is a value the call must overwrite: four ones add up to 4, while a single variable left
    // alone would make it 12.
    DWORD a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(transform->GetStreamLimits(&a, &b, &c, &d), S_OK);
    EXPECT_EQ(a + b + c + d, 4u) << "one input and one output stream, always";
    EXPECT_EQ(transform->GetStreamLimits(nullptr, &b, &c, &d), E_POINTER);
    a = b = 9;
    EXPECT_EQ(transform->GetStreamCount(&a, &b), S_OK);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(transform->GetStreamCount(&a, nullptr), E_POINTER);
    EXPECT_EQ(transform->GetStreamIDs(1, &a, 1, &b), E_NOTIMPL) << "ids are 0, as documented for this answer";

    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(transform->GetAttributes(&attributes), S_OK);
    // This attribute tells a host that the input type may change in mid-stream, which
    // AnInputTypeChangedBetweenSamplesIsAStreamChange then exercises.
    EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), MFT_SUPPORT_DYNAMIC_FORMAT_CHANGE, FALSE), UINT32{TRUE});
    EXPECT_EQ(transform->GetAttributes(nullptr), E_POINTER);
    EXPECT_EQ(transform->GetInputStreamAttributes(0, &attributes), E_NOTIMPL);
    EXPECT_EQ(transform->GetOutputStreamAttributes(0, &attributes), E_NOTIMPL);
    EXPECT_EQ(transform->AddInputStreams(1, &a), E_NOTIMPL);
    EXPECT_EQ(transform->DeleteInputStream(0), E_NOTIMPL);
    EXPECT_EQ(transform->SetOutputBounds(0, 10000000), E_NOTIMPL);
    ComPtr<IMFMediaEvent> event;
    // A real event, so that E_NOTIMPL cannot be an answer to a null argument.
    ASSERT_EQ(MFCreateMediaEvent(MEUnknown, GUID_NULL, S_OK, nullptr, &event), S_OK);
    EXPECT_EQ(transform->ProcessEvent(0, event.Get()), E_NOTIMPL);
}

TEST_F(StreamingTest, StreamInformationIsWholeFramesInPlace)
{
    MFT_INPUT_STREAM_INFO input{};
    ASSERT_EQ(m_transform->GetInputStreamInfo(0, &input), S_OK);
    EXPECT_EQ(input.dwFlags, DWORD{MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_PROCESSES_IN_PLACE});
    // For 16-bit stereo one frame is 2 channels of 2 bytes, 4 bytes.
    EXPECT_EQ(input.cbSize, kStereo16.blockAlign) << "uncompressed audio: one frame";
    EXPECT_EQ(input.cbAlignment, 0u);
    EXPECT_EQ(input.cbMaxLookahead, 0u);
    EXPECT_EQ(input.hnsMaxLatency, 0);
    MFT_OUTPUT_STREAM_INFO output{};
    ASSERT_EQ(m_transform->GetOutputStreamInfo(0, &output), S_OK);
    EXPECT_EQ(output.dwFlags, DWORD{MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES});
    EXPECT_EQ(output.cbSize, kStereo16.blockAlign);
    EXPECT_EQ(output.cbAlignment, 0u);
    EXPECT_EQ(m_transform->GetInputStreamInfo(1, &input), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(m_transform->GetOutputStreamInfo(1, &output), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(m_transform->GetInputStreamInfo(0, nullptr), E_POINTER);
    EXPECT_EQ(m_transform->GetOutputStreamInfo(0, nullptr), E_POINTER);
}

TEST_F(StreamingTest, OneSampleIsHeldAtATime)
{
    const Bytes bytes = Loud(4000, 1);
    ComPtr<IMFSample> first = NewSample(bytes);
    // Both samples carry the same bytes, so only pointers and reference counts tell them apart
    // below.
    ComPtr<IMFSample> second = NewSample(bytes);
    DWORD flags = 0;
    ASSERT_EQ(m_transform->GetInputStatus(0, &flags), S_OK);
    EXPECT_EQ(flags, DWORD{MFT_INPUT_STATUS_ACCEPT_DATA});
    ASSERT_EQ(m_transform->GetOutputStatus(&flags), S_OK);
    EXPECT_EQ(flags, 0u);
    ComPtr<IMFSample> output;
    // Asking for output too early is an ordinary answer, not a broken state: the ProcessInput that
    // follows has to succeed.
    EXPECT_EQ(PullOutput(m_transform.Get(), output), MF_E_TRANSFORM_NEED_MORE_INPUT);

    ASSERT_EQ(m_transform->ProcessInput(0, first.Get(), 0), S_OK);
    EXPECT_EQ(RefCount(first.Get()), 2u) << "the transform holds the sample";
    EXPECT_EQ(m_transform->ProcessInput(0, second.Get(), 0), MF_E_NOTACCEPTING);
    // A refused sample must not gain a reference, or the host's sample would leak each time it is
    // offered too soon.
    EXPECT_EQ(RefCount(second.Get()), 1u);
    ASSERT_EQ(m_transform->GetInputStatus(0, &flags), S_OK);
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(m_transform->GetOutputStatus(&flags), S_OK);
    EXPECT_EQ(flags, DWORD{MFT_OUTPUT_STATUS_SAMPLE_READY});

    ASSERT_EQ(PullOutput(m_transform.Get(), output), S_OK);
    // Without a sample from the host, the output is the very input sample, boosted in place, and
    // not a copy.
    EXPECT_EQ(output.Get(), first.Get());
    // output and first point to the same object, so this reference has to go before the count can
    // show whether the transform kept one.
    output.Reset();
    EXPECT_EQ(RefCount(first.Get()), 1u) << "the held reference went with the output";
    EXPECT_EQ(m_transform->ProcessInput(0, second.Get(), 0), S_OK);
    EXPECT_EQ(m_transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    EXPECT_EQ(RefCount(second.Get()), 1u) << "a flush lets the held sample go";
}

TEST_F(StreamingTest, AFlushDropsTheHeldSampleAndTheEngineCarriesOn)
{
    // The model is fed samples 0 and 2 only. If the flush reset the engine, or sample 1 had
    // reached it, the state going into sample 2 would no longer be the model's.
    EngineModel model(FormatHead(kStereo16), kBoost);
    const Bytes samples[] = {Loud(7056, 1), Loud(7056, 2), Loud(7056, 3)};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Feed(samples[i]), S_OK);
        if (i == 1) {
            // Dropped: it never reaches the engine.
            ASSERT_EQ(m_transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
            ComPtr<IMFSample> none;
            EXPECT_EQ(PullOutput(m_transform.Get(), none), MF_E_TRANSFORM_NEED_MORE_INPUT);
            continue;
        }
        // The model overwrites its buffer, so it works on a copy and the bytes that were fed stay
        // as they are.
        Bytes expected = samples[i];
        model.Process(expected.data(), expected.size());
        ComPtr<IMFSample> output;
        ASSERT_EQ(PullOutput(m_transform.Get(), output), S_OK);
        EXPECT_EQ(SampleBytes(output.Get()), expected) << "sample " << i;
    }
}

TEST_F(StreamingTest, MessagesGetTheirDocumentedAnswers)
{
    struct Case {
        const char* name;
        // Held as a number because some cases are given by value instead of by an enumerator; it
        // is cast at the call.
        ULONG message;
        HRESULT expected;
    };
    const Case cases[] = {
        {"begin streaming", MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, S_OK},
        {"start of stream", MFT_MESSAGE_NOTIFY_START_OF_STREAM, S_OK},
        {"end of stream", MFT_MESSAGE_NOTIFY_END_OF_STREAM, S_OK},
        {"end streaming", MFT_MESSAGE_NOTIFY_END_STREAMING, S_OK},
        {"release resources", 0x10000004, S_OK},
        {"reacquire resources", 0x10000005, S_OK},
        {"drain", MFT_MESSAGE_COMMAND_DRAIN, S_OK},
        {"tick", 0x00000004, S_OK},
        {"Direct3D manager", MFT_MESSAGE_SET_D3D_MANAGER, E_NOTIMPL},
        {"marker", MFT_MESSAGE_COMMAND_MARKER, E_NOTIMPL},
        {"drop samples", 0x00000003, E_NOTIMPL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Loud(400, 4);
        // All cases share one transform, so each must end with the sample pulled; one left behind
        // would make the next Feed answer MF_E_NOTACCEPTING.
        ASSERT_EQ(Feed(bytes), S_OK);
        EXPECT_EQ(m_transform->ProcessMessage(static_cast<MFT_MESSAGE_TYPE>(c.message), 0), c.expected);
        // No message but a flush lets the held sample go.
        ComPtr<IMFSample> output;
        EXPECT_EQ(PullOutput(m_transform.Get(), output), S_OK);
        // Only the length is compared: the bytes come out boosted and no model follows along here.
        EXPECT_EQ(SampleBytes(output.Get()).size(), bytes.size());
    }
}

TEST_F(StreamingTest, ADrainedSampleComesOutAndThenNothing)
{
    ASSERT_EQ(Feed(Loud(4000, 5)), S_OK);
    // The drain itself hands nothing out; the held sample still has to be pulled, and only the
    // pull after that asks for more input.
    ASSERT_EQ(m_transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    ComPtr<IMFSample> output;
    EXPECT_EQ(PullOutput(m_transform.Get(), output), S_OK);
    EXPECT_NE(output, nullptr);
    EXPECT_EQ(PullOutput(m_transform.Get(), output), MF_E_TRANSFORM_NEED_MORE_INPUT);
    EXPECT_EQ(m_transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK) << "draining nothing";
    EXPECT_EQ(Feed(Loud(4000, 6)), S_OK) << "the stream goes on after a drain";
}

TEST_F(StreamingTest, AnInputTypeChangedBetweenSamplesIsAStreamChange)
{
    // A mono frame is 2 bytes against 4 for stereo, so channel count, rate and frame size all
    // change.
    const WaveShape mono = Pcm(1, 16, 22050);
    ComPtr<IMFMediaType> monoType = TypeFromFormatBlock(FormatBlock(mono));
    EngineModel model(FormatHead(kStereo16), kBoost);
    Bytes first = Loud(8000, 7);
    ASSERT_EQ(Feed(first), S_OK);
    EXPECT_EQ(m_transform->SetInputType(0, monoType.Get(), 0), MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING);
    // A null type, which would clear the setting, is refused for the same reason as a new one: the
    // held sample still needs the format it came in.
    EXPECT_EQ(m_transform->SetInputType(0, nullptr, 0), MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING);
    EXPECT_EQ(m_transform->SetOutputType(0, nullptr, 0), MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING);
    EXPECT_EQ(m_transform->SetInputType(0, monoType.Get(), MFT_SET_TYPE_TEST_ONLY), S_OK) << "a test changes nothing";
    ComPtr<IMFSample> output;
    // Output in the old format proves that the refused changes and the test-only call above left
    // the types alone.
    ASSERT_EQ(PullOutput(m_transform.Get(), output), S_OK);
    model.Process(first.data(), first.size());
    EXPECT_EQ(SampleBytes(output.Get()), first);

    // Between samples the input may change; the old output type stays
    // until the next output, which asks the host to take the new one.
    ASSERT_EQ(m_transform->SetInputType(0, monoType.Get(), 0), S_OK);
    ComPtr<IMFMediaType> current;
    EXPECT_EQ(m_transform->GetOutputCurrentType(0, &current), S_OK);
    Bytes second = Loud(6000, 8);
    // 6000 bytes are 3000 mono frames. The sample is accepted although the output type still
    // describes stereo; the mismatch comes up at the next output.
    ASSERT_EQ(Feed(second), S_OK);
    DWORD status = 0;
    // This call delivers nothing and keeps the sample. It drops the old output type, so a host
    // that ignores the flag gets MF_E_TRANSFORM_TYPE_NOT_SET from the next pull.
    EXPECT_EQ(PullOutput(m_transform.Get(), output, &status), MF_E_TRANSFORM_STREAM_CHANGE);
    EXPECT_EQ(status, DWORD{MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE});
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(m_transform->GetOutputCurrentType(0, &current), MF_E_TRANSFORM_TYPE_NOT_SET);
    EXPECT_EQ(PullOutput(m_transform.Get(), output), MF_E_TRANSFORM_TYPE_NOT_SET);
    ComPtr<IMFMediaType> offered;
    ASSERT_EQ(m_transform->GetOutputAvailableType(0, 0, &offered), S_OK);
    // The earlier SetOutputType was refused because of a held sample; here no output type is set,
    // and without accepting one the held sample could never leave.
    ASSERT_EQ(m_transform->SetOutputType(0, offered.Get(), 0), S_OK) << "taken while the sample is held";
    ASSERT_EQ(PullOutput(m_transform.Get(), output), S_OK);
    // The engine's state carries on into the new format, as the filter's does.
    model.SetFormat({WavEncoding::Pcm, 1, 22050, 16});
    // The same model goes on from the first sample. It processes the second one once, as the pulls
    // that failed must not have advanced the engine.
    model.Process(second.data(), second.size());
    EXPECT_EQ(SampleBytes(output.Get()), second);

    // The same type again is no change.
    ASSERT_EQ(m_transform->SetInputType(0, monoType.Get(), 0), S_OK);
    ASSERT_EQ(Feed(Loud(600, 9)), S_OK);
    EXPECT_EQ(PullOutput(m_transform.Get(), output), S_OK);
}

TEST_F(StreamingTest, AHostsSampleGetsTheBytesAndTheInputStaysTheHosts)
{
    EngineModel model(FormatHead(kStereo16), kBoost);
    const Bytes bytes = Loud(7056, 10);
    // Times are in units of 100 ns: the sample starts at 0.1 s and lasts 40 ms, which is what 1764
    // frames take at 44100 Hz.
    ComPtr<IMFSample> input = NewSample(bytes, 1000000, 400000);
    ASSERT_EQ(input->SetUINT32(MFSampleExtension_Discontinuity, TRUE), S_OK);
    ASSERT_EQ(m_transform->ProcessInput(0, input.Get(), 0), S_OK);

    // 7052 is one 4-byte frame less than the 7056 held, the smallest shortfall in whole frames.
    ComPtr<IMFSample> small = NewEmptySample(7052);
    EXPECT_EQ(PullOutputInto(m_transform.Get(), small.Get()), MF_E_BUFFERTOOSMALL);
    DWORD flags = 0;
    ASSERT_EQ(m_transform->GetOutputStatus(&flags), S_OK);
    EXPECT_EQ(flags, DWORD{MFT_OUTPUT_STATUS_SAMPLE_READY}) << "nothing is lost to a small buffer";

    // Larger than needed, so the transform has to set the length to 7056 itself; a length left at
    // the capacity would fail the byte comparison.
    ComPtr<IMFSample> given = NewEmptySample(10000);
    ASSERT_EQ(PullOutputInto(m_transform.Get(), given.Get()), S_OK);
    Bytes expected = bytes;
    // One pass of the model against two ProcessOutput calls: the attempt with the small buffer
    // must not have moved the engine's state.
    model.Process(expected.data(), expected.size());
    EXPECT_EQ(SampleBytes(given.Get()), expected) << "boosted once, into the host's buffer";
    // With a sample from the host the boost goes into that sample's buffer, unlike the in-place
    // path, where the input itself is changed.
    EXPECT_EQ(SampleBytes(input.Get()), bytes) << "the input is left as it came";
    LONGLONG time = 0;
    EXPECT_EQ(given->GetSampleTime(&time), S_OK);
    EXPECT_EQ(time, 1000000);
    EXPECT_EQ(given->GetSampleDuration(&time), S_OK);
    EXPECT_EQ(time, 400000);
    EXPECT_EQ(MFGetAttributeUINT32(given.Get(), MFSampleExtension_Discontinuity, FALSE), UINT32{TRUE});
    EXPECT_EQ(RefCount(input.Get()), 1u);
    EXPECT_EQ(RefCount(given.Get()), 1u);
}

TEST_F(StreamingTest, TheTransformsOwnOutputKeepsTimeDurationAndAttributes)
{
    // A key defined only in this test, so its survival does not depend on the transform knowing
    // the attribute.
    const GUID kHostAttribute = {0x1d6b1d7e, 0x2f7a, 0x4c2b, {0x9e, 0x11, 0x52, 0x0a, 0x3c, 0x61, 0x77, 0x90}};
    ComPtr<IMFSample> input = NewSample(Loud(4000, 11), 250000, 90000);
    ASSERT_EQ(input->SetUINT32(MFSampleExtension_Discontinuity, TRUE), S_OK);
    ASSERT_EQ(input->SetUINT64(kHostAttribute, 42), S_OK);
    ASSERT_EQ(m_transform->ProcessInput(0, input.Get(), 0), S_OK);
    ComPtr<IMFSample> output;
    ASSERT_EQ(PullOutput(m_transform.Get(), output), S_OK);
    LONGLONG value = 0;
    EXPECT_EQ(output->GetSampleTime(&value), S_OK);
    EXPECT_EQ(value, 250000);
    EXPECT_EQ(output->GetSampleDuration(&value), S_OK);
    EXPECT_EQ(value, 90000);
    EXPECT_EQ(MFGetAttributeUINT32(output.Get(), MFSampleExtension_Discontinuity, FALSE), UINT32{TRUE});
    EXPECT_EQ(MFGetAttributeUINT64(output.Get(), kHostAttribute, 0), 42u);
}

TEST_F(StreamingTest, EmptySamplesPass)
{
    ComPtr<IMFSample> noBuffer;
    ASSERT_EQ(MFCreateSample(&noBuffer), S_OK);
    ASSERT_EQ(noBuffer->SetSampleTime(5), S_OK);
    // Two kinds of empty: noBuffer has no buffer at all, while this one is made from zero bytes.
    ComPtr<IMFSample> emptyBuffer = NewSample({});
    for (IMFSample* sample : {noBuffer.Get(), emptyBuffer.Get()}) {
        // A second reference for the length of one round, so that the comparison after the pull
        // has a live object to compare with.
        ComPtr<IMFSample> keep = sample;
        ASSERT_EQ(m_transform->ProcessInput(0, keep.Get(), 0), S_OK);
        ComPtr<IMFSample> output;
        ASSERT_EQ(PullOutput(m_transform.Get(), output), S_OK);
        EXPECT_EQ(output.Get(), keep.Get());
        EXPECT_TRUE(SampleBytes(output.Get()).empty());
    }
    ComPtr<IMFSample> given = NewEmptySample(16);
    // With no bytes to copy, the time must still reach the host's sample, and its length must come
    // out as 0 despite room for 16 bytes.
    ASSERT_EQ(m_transform->ProcessInput(0, noBuffer.Get(), 0), S_OK);
    ASSERT_EQ(PullOutputInto(m_transform.Get(), given.Get()), S_OK);
    LONGLONG time = 0;
    EXPECT_EQ(given->GetSampleTime(&time), S_OK);
    EXPECT_EQ(time, 5);
    EXPECT_TRUE(SampleBytes(given.Get()).empty());
}

// A buffer that claims more bytes than a 32-bit LONG counts; it has none.
class HugeBuffer final : public IMFMediaBuffer {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        // Only these two interfaces are answered; any other request gets a null pointer and
        // E_NOINTERFACE, as COM requires.
        if (riid == IID_IUnknown || riid == IID_IMFMediaBuffer) {
            *ppv = static_cast<IMFMediaBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG refs = InterlockedDecrement(&m_refs);
        // The object deletes itself with the last reference, so it must be created with new.
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }
    STDMETHODIMP Lock(BYTE**, DWORD*, DWORD*) override
    {
        // There is no memory to hand out. The count lets the test see whether anyone tried to
        // reach the bytes.
        ++m_locks;
        return E_FAIL;
    }
    STDMETHODIMP Unlock() override { return S_OK; }
    STDMETHODIMP GetCurrentLength(DWORD* length) override
    {
        *length = kLength;
        return S_OK;
    }
    STDMETHODIMP SetCurrentLength(DWORD) override { return E_INVALIDARG; }
    STDMETHODIMP GetMaxLength(DWORD* length) override
    {
        *length = kLength;
        return S_OK;
    }
    LONG Locks() const { return m_locks; }

    // 2147483647 + 1 = 2147483648, the first length that a LONG cannot hold; the addition is done
    // in DWORD, where it does not overflow.
    static constexpr DWORD kLength = static_cast<DWORD>(LONG_MAX) + 1;

private:
    // Starts at 1 for the creator, who has to release it.
    LONG m_refs = 1;
    LONG m_locks = 0;
};

TEST_F(StreamingTest, ASampleLongerThanTheEngineCountsIsRefusedAndChangesNothing)
{
    ComPtr<IMFSample> huge;
    ASSERT_EQ(MFCreateSample(&huge), S_OK);
    auto* buffer = new HugeBuffer;
    ASSERT_EQ(huge->AddBuffer(buffer), S_OK);
    DWORD total = 0;
    ASSERT_EQ(huge->GetTotalLength(&total), S_OK);
    // A precondition of the test: only if the platform's sample passes the length on can the
    // refusal below be due to it.
    ASSERT_EQ(total, HugeBuffer::kLength) << "the platform's sample reports the buffer's length";
    EXPECT_EQ(m_transform->ProcessInput(0, huge.Get(), 0), E_INVALIDARG);
    // Lock fails in this buffer, so a count of 0 shows that the refusal came from the length and
    // not from a failed lock.
    EXPECT_EQ(buffer->Locks(), 0) << "refused before any byte is touched";
    // Gives up the reference from new; the sample holds its own and keeps the buffer alive until
    // huge goes.
    buffer->Release();
    EXPECT_EQ(RefCount(huge.Get()), 1u);
    DWORD flags = 0;
    ASSERT_EQ(m_transform->GetInputStatus(0, &flags), S_OK);
    // Still accepting input, so the refused sample was not stored, and the ordinary one fed next
    // goes through.
    EXPECT_EQ(flags, DWORD{MFT_INPUT_STATUS_ACCEPT_DATA});
    EXPECT_EQ(Feed(Loud(400, 12)), S_OK);
}

TEST_F(StreamingTest, BadArgumentsChangeNothing)
{
    ComPtr<IMFSample> sample = NewSample(Loud(400, 13));
    EXPECT_EQ(m_transform->ProcessInput(0, nullptr, 0), E_POINTER);
    EXPECT_EQ(m_transform->ProcessInput(1, sample.Get(), 0), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(m_transform->ProcessInput(0, sample.Get(), 1), E_INVALIDARG);
    EXPECT_EQ(RefCount(sample.Get()), 1u);
    // From here on a sample is held, so the refusals of ProcessOutput below cannot come from a
    // lack of input.
    ASSERT_EQ(m_transform->ProcessInput(0, sample.Get(), 0), S_OK);

    // Two elements, so that the call with a count of 2 describes real memory and is refused for
    // the count alone.
    MFT_OUTPUT_DATA_BUFFER outputs[2] = {};
    DWORD status = 0;
    EXPECT_EQ(m_transform->ProcessOutput(0, 1, nullptr, &status), E_POINTER);
    EXPECT_EQ(m_transform->ProcessOutput(0, 1, outputs, nullptr), E_POINTER);
    EXPECT_EQ(m_transform->ProcessOutput(0, 0, outputs, &status), E_INVALIDARG);
    EXPECT_EQ(m_transform->ProcessOutput(0, 2, outputs, &status), E_INVALIDARG);
    EXPECT_EQ(m_transform->ProcessOutput(0x10, 1, outputs, &status), E_INVALIDARG);
    // Set after the calls above, so that they are refused for their own bad argument and not for
    // the stream number.
    outputs[0].dwStreamID = 1;
    EXPECT_EQ(m_transform->ProcessOutput(0, 1, outputs, &status), MF_E_INVALIDSTREAMNUMBER);
    // A refused call must not leave a sample in the caller's structure.
    EXPECT_EQ(outputs[0].pSample, nullptr);
    EXPECT_EQ(m_transform->GetInputStatus(0, nullptr), E_POINTER);
    EXPECT_EQ(m_transform->GetInputStatus(1, &status), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(m_transform->GetOutputStatus(nullptr), E_POINTER);

    ComPtr<IMFSample> output;
    ASSERT_EQ(PullOutput(m_transform.Get(), output), S_OK) << "the held sample survived it all";
    EXPECT_EQ(output.Get(), sample.Get());
}

}  // namespace
