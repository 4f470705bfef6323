// Random call sequences: a seeded generator calls every method of the
// transform and of its control interface, with valid and invalid arguments,
// in random order, on a few transforms in turn. Nothing may crash, and what
// a host relies on must hold after every call: a sample the transform took is
// held until it comes out or is flushed, never lost and never duplicated;
// every output is as long as its input; every reference taken is given back;
// and at the end the module can be unloaded.
//
// TARN_RANDOM_SEED=N repeats a run; the seed in use is printed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media_types.h"
#include "mf_samples.h"
#include "ref_count.h"
#include "tarn_transform_module.h"

namespace {

using namespace tarn::test;

// 40 transforms with 2500 calls each make 100000 calls in a run.
constexpr int kTransforms = 40;
constexpr int kCallsPerTransform = 2500;

unsigned SeedForRun()
{
    // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is 10. Text that is no
    // number gives 0.
    if (const char* text = std::getenv("TARN_RANDOM_SEED"))
        return static_cast<unsigned>(std::strtoul(text, nullptr, 0));
    return std::random_device{}();
}

// The shapes types are made of: the first ones the transform takes.
const WaveShape kTaken[] = {Pcm(2, 16, 44100), Pcm(1, 8, 8000), IeeeFloat(2, 48000),
                            WithMask(Extensible(6, 32, MEDIASUBTYPE_IEEE_FLOAT, 48000), 0x3F)};
// Control also hands these to SetFormat, not only to the type setters.
const WaveShape kRefused[] = {Pcm(2, 24, 44100), Extensible(12, 16, MEDIASUBTYPE_PCM, 48000)};

// A host that keeps a small model of the transform, namely which sample it should hold and how
// long that sample is. Call makes one random call, the method behind it updates the model from the
// result, and CheckHeld then compares the model with the transform. A new kind of call that can
// take or release a sample must update m_held and m_heldLength as well, or the next check fails.
class RandomHost {
public:
    RandomHost(unsigned seed) : m_random(seed)
    {
        for (const WaveShape& shape : kTaken) m_taken.push_back(TypeFromFormatBlock(FormatBlock(shape)));
        for (const WaveShape& shape : kRefused) m_refused.push_back(TypeFromFormatBlock(FormatBlock(shape)));
        // A type that is not audio at all, next to the audio shapes the transform refuses.
        ComPtr<IMFMediaType> video;
        MFCreateMediaType(&video);
        video->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        m_refused.push_back(video);
    }

    // Plays one sequence on one transform. The generator is not seeded again between runs, so each
    // transform meets a different sequence. After a fatal failure it returns with its pointers
    // still set, and the caller must not judge reference counts then.
    void Run(IMFTransform* transform)
    {
        m_transform = transform;
        ASSERT_EQ(m_transform.As(&m_control), S_OK);
        m_held.Reset();
        m_heldLength = 0;
        for (int call = 0; call < kCallsPerTransform; ++call) {
            // Cleared because a call may note nothing, and the failure message would otherwise
            // name the call before it.
            m_lastCall.clear();
            Call();
            if (testing::Test::HasFatalFailure()) return;
            CheckHeld();
            // HasFailure covers the whole test, so the run stops at the first broken expectation,
            // while the call that broke it is still known.
            if (testing::Test::HasFailure()) {
                ADD_FAILURE() << "after call " << call << ": " << m_lastCall;
                return;
            }
        }
        // Whatever is held goes with a flush, and nothing stays referenced.
        EXPECT_EQ(m_transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
        if (m_held) {
            // Only the model's own reference may be left after the flush.
            EXPECT_EQ(RefCount(m_held.Get()), 1u);
        }
        m_held.Reset();
        // Both pointers count on the transform, and the caller expects its own reference to be the
        // last one once this returns.
        m_control.Reset();
        m_transform.Reset();
    }

private:
    // An index from 0 to count - 1. The count must be at least 1, since 0 - 1 wraps round to the
    // largest size_t. How the distribution turns generator output into a number is up to the
    // standard library, so a seed repeats a sequence with the same build but not surely with
    // another.
    size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(m_random); }
    // Pick(100) gives 0 to 99, so Chance(95) is true for 0 to 94, which is 95 cases in 100.
    bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }
    // Mostly a place for the answer, sometimes none.
    template <class Interface>
    Interface** OrNull(ComPtr<Interface>& answer)
    {
        return Chance(95) ? answer.ReleaseAndGetAddressOf() : nullptr;
    }
    // Stream 0 nine times in ten, otherwise 1, 2 or 3.
    DWORD Stream() { return Chance(90) ? 0 : static_cast<DWORD>(1 + Pick(3)); }

    IMFMediaType* AnyType()
    {
        // Null in one case of four, a refused type in one, and a type the transform takes in the
        // other two. The pointer is borrowed from the vectors, so callers must not release it.
        switch (Pick(4)) {
        case 0:
            return nullptr;
        case 1:
            return m_refused[Pick(m_refused.size())].Get();
        default:
            return m_taken[Pick(m_taken.size())].Get();
        }
    }

    // No flags in 70% of calls, the test-only flag in 85% of the rest, about 25%, and 0x40 in the
    // remaining 4.5%.
    DWORD TypeFlags() { return Chance(70) ? 0 : (Chance(85) ? MFT_SET_TYPE_TEST_ONLY : 0x40); }

    void Note(const char* what, HRESULT hr)
    {
        // snprintf cuts text that is too long instead of writing past the array.
        char text[96];
        std::snprintf(text, sizeof text, "%s -> 0x%08lX", what, static_cast<unsigned long>(hr));
        m_lastCall = text;
    }

    // The held sample is referenced by the transform and by this host alone.
    void CheckHeld()
    {
        if (m_held) {
            // One reference is m_held, the other the transform's. A count of 1 means the transform
            // dropped the sample, and 3 or more that a reference was not given back.
            EXPECT_EQ(RefCount(m_held.Get()), 2u) << "the held sample";
        }
        DWORD flags = 0;
        // A failed status call is accepted in any state; only a successful answer is compared.
        if (SUCCEEDED(m_transform->GetOutputStatus(&flags))) {
            // Checked both ways: ready while nothing is held is as wrong as not ready while a
            // sample is.
            EXPECT_EQ(flags == MFT_OUTPUT_STATUS_SAMPLE_READY, m_held != nullptr) << "output status";
        }
    }

    void Feed()
    {
        ComPtr<IMFSample> sample;
        if (Chance(5)) {
            const HRESULT hr = m_transform->ProcessInput(Stream(), nullptr, 0);
            Note("ProcessInput(null)", hr);
            // Expected whatever stream number was drawn and whether or not types are set, so the
            // null check has to win over the other errors.
            EXPECT_EQ(hr, E_POINTER);
            return;
        }
        // Up to 19999 bytes and not rounded to whole frames, so partial frames and samples shorter
        // than a frame occur as well.
        const size_t length = Chance(10) ? 0 : Pick(20000);
        Bytes bytes(length);
        // Under a float type these bytes can be NaN or infinite. That does no harm here, as only
        // the length of an output is compared and not its content.
        for (auto& b : bytes) b = static_cast<uint8_t>(m_random());
        // The two parts add up to the length: 10 bytes are split into 3 and 7. Below 3 bytes the
        // first buffer is empty.
        sample = Chance(20) ? NewSampleOfBuffers(bytes, {length / 3, length - length / 3}) : NewSample(bytes);
        ASSERT_NE(sample, nullptr);
        const DWORD flags = Chance(95) ? 0 : 1;
        const HRESULT hr = m_transform->ProcessInput(Stream(), sample.Get(), flags);
        Note("ProcessInput", hr);
        if (hr == S_OK) {
            // Checked before m_held is overwritten, which would hide the sample that was lost.
            EXPECT_EQ(m_held, nullptr) << "a second sample taken while one is held";
            // The model's own reference. The local one ends with this method, which leaves the two
            // that CheckHeld counts.
            m_held = sample;
            m_heldLength = length;
        } else {
            // The local pointer is the only one left, so a refusal must not keep a reference.
            EXPECT_EQ(RefCount(sample.Get()), 1u) << "a refused sample is kept";
        }
        if (hr == MF_E_NOTACCEPTING) {
            // Refusing because it is full is only right while a sample is held.
            EXPECT_NE(m_held, nullptr);
        }
    }

    // Asks for output in several ways. Of the ten kinds, 0 to 2 bring a sample of the host's own,
    // 8 passes no status pointer, 9 claims two output buffers, and the others are plain calls.
    void Pull()
    {
        MFT_OUTPUT_DATA_BUFFER buffer{};
        buffer.dwStreamID = Stream();
        ComPtr<IMFSample> given;
        const int kind = static_cast<int>(Pick(10));
        if (kind < 3) {
            // Room for 1 to 25000 bytes, while a held sample has up to 19999, so the room is at
            // times too small. An output cut to fit would fail the length check below.
            given = NewEmptySample(static_cast<DWORD>(1 + Pick(25000)));
            buffer.pSample = given.Get();
        }
        DWORD status = 0;
        const DWORD count = kind == 9 ? 2 : 1;
        // Two real entries, so a count of 2 stays inside the array even if the transform reads
        // both.
        MFT_OUTPUT_DATA_BUFFER buffers[2] = {buffer, buffer};
        const HRESULT hr = m_transform->ProcessOutput(0, count, buffers, kind == 8 ? nullptr : &status);
        Note(given ? "ProcessOutput(host sample)" : "ProcessOutput", hr);
        // The model keeps its sample here, so CheckHeld verifies that a stream change did not lose
        // it.
        if (hr == MF_E_TRANSFORM_STREAM_CHANGE) ++m_streamChanges;
        if (hr == S_OK) {
            ++m_outputs;
            // Fatal, as the lines below compare against a sample that has to exist.
            ASSERT_NE(m_held, nullptr) << "output without input";
            ASSERT_NE(buffers[0].pSample, nullptr);
            IMFSample* out = buffers[0].pSample;
            EXPECT_EQ(SampleBytes(out).size(), m_heldLength) << "the output is as long as its input";
            if (given) {
                EXPECT_EQ(out, given.Get());
            } else {
                EXPECT_EQ(out, m_held.Get()) << "the held sample comes back";
                // Without a host sample the returned pointer carries a reference that is the
                // caller's to release. A sample the host gave is owned by `given` and must not be
                // released here.
                out->Release();
            }
            m_held.Reset();
            m_heldLength = 0;
        } else {
            if (!given) {
                // After a failure nobody would release a pointer left in the buffer.
                EXPECT_EQ(buffers[0].pSample, nullptr);
            }
            if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) {
                // Asking for more input while a sample is held would mean that sample is stuck or
                // lost.
                EXPECT_EQ(m_held, nullptr);
            }
        }
    }

    // Sends one of ten messages with a parameter from 0 to 2. Results are noted but not judged,
    // because the rule under test is what happens to the held sample.
    void Message()
    {
        const ULONG messages[] = {MFT_MESSAGE_COMMAND_FLUSH,
                                  MFT_MESSAGE_COMMAND_DRAIN,
                                  MFT_MESSAGE_SET_D3D_MANAGER,
                                  MFT_MESSAGE_NOTIFY_BEGIN_STREAMING,
                                  MFT_MESSAGE_NOTIFY_END_STREAMING,
                                  MFT_MESSAGE_NOTIFY_END_OF_STREAM,
                                  MFT_MESSAGE_NOTIFY_START_OF_STREAM,
                                  MFT_MESSAGE_COMMAND_MARKER,
                                  0x00000003,
                                  0x7FFFFFFF};
        const ULONG message = messages[Pick(std::size(messages))];
        const HRESULT hr = m_transform->ProcessMessage(static_cast<MFT_MESSAGE_TYPE>(message), Pick(3));
        Note("ProcessMessage", hr);
        // Only a successful flush empties the model. After any other message, a drain included,
        // the sample must still be there, which CheckHeld verifies next.
        if (message == MFT_MESSAGE_COMMAND_FLUSH && hr == S_OK) {
            if (m_held) {
                EXPECT_EQ(RefCount(m_held.Get()), 1u) << "a flush lets the held sample go";
            }
            m_held.Reset();
            m_heldLength = 0;
        }
    }

    // Calls that only ask, with stream numbers and indices that may not exist and now and then a
    // null pointer for the answer. The result is not judged; what counts is that no question
    // changes the held sample or its references.
    void Ask()
    {
        ComPtr<IMFMediaType> type;
        MFT_INPUT_STREAM_INFO input{};
        MFT_OUTPUT_STREAM_INFO output{};
        DWORD a = 0, b = 0, c = 0, d = 0;
        ComPtr<IMFAttributes> attributes;
        HRESULT hr = S_OK;
        switch (Pick(12)) {
        case 0:
            hr = m_transform->GetInputAvailableType(Stream(), static_cast<DWORD>(Pick(4)), OrNull(type));
            break;
        case 1:
            hr = m_transform->GetOutputAvailableType(Stream(), static_cast<DWORD>(Pick(3)), OrNull(type));
            break;
        case 2:
            hr = m_transform->GetInputCurrentType(Stream(), OrNull(type));
            break;
        case 3:
            hr = m_transform->GetOutputCurrentType(Stream(), OrNull(type));
            break;
        case 4:
            hr = m_transform->GetInputStreamInfo(Stream(), Chance(95) ? &input : nullptr);
            break;
        case 5:
            hr = m_transform->GetOutputStreamInfo(Stream(), Chance(95) ? &output : nullptr);
            break;
        case 6:
            hr = m_transform->GetInputStatus(Stream(), Chance(95) ? &a : nullptr);
            break;
        case 7:
            hr = m_transform->GetStreamLimits(&a, &b, &c, Chance(95) ? &d : nullptr);
            break;
        case 8:
            hr = m_transform->GetStreamCount(&a, Chance(95) ? &b : nullptr);
            break;
        case 9:
            hr = m_transform->GetAttributes(OrNull(attributes));
            break;
        case 10:
            hr = m_transform->GetStreamIDs(1, &a, 1, &b);
            break;
        default: {
            ComPtr<IUnknown> any;
            const IID* ids[] = {&IID_IMFTransform,          &IID_IVolumeBoost, &IID_IVolumeBoost2,
                                &IID_ISpecifyPropertyPages, &IID_IUnknown,     &IID_IMFAttributes};
            // The pointer may be to any of these interfaces, but each begins with IUnknown's
            // methods, so `any` can release it correctly.
            hr = m_transform->QueryInterface(*ids[Pick(std::size(ids))], reinterpret_cast<void**>(any.GetAddressOf()));
            break;
        }
        }
        Note("a question", hr);
    }

    void Control()
    {
        HRESULT hr = S_OK;
        switch (Pick(8)) {
        case 0: {
            // Includes zero, a negative value and a huge one; whether a value is taken is left
            // open here.
            const float boosts[] = {1.0f, 0.0f, 2.5f, 4.0f, -1.0f, 1e30f};
            hr = m_control->SetBoost(boosts[Pick(std::size(boosts))]);
            break;
        }
        case 1: {
            float value = 0;
            hr = m_control->GetBoost(Chance(90) ? &value : nullptr);
            break;
        }
        case 2: {
            // Four times in five a shape the transform takes. SetFormat changes both types, so
            // this can also give a fresh transform its types without the two setters.
            const WaveShape& shape = Chance(80) ? kTaken[Pick(std::size(kTaken))] : kRefused[Pick(std::size(kRefused))];
            const std::vector<BYTE> block = FormatBlock(shape);
            hr = m_control->SetFormat(Chance(95) ? reinterpret_cast<const WAVEFORMATEX*>(block.data()) : nullptr);
            break;
        }
        case 3: {
            WAVEFORMATEXTENSIBLE format;
            m_control->GetInputFormat(&format);
            m_control->GetOutputFormat(Chance(50) ? &format : nullptr);
            break;
        }
        case 4: {
            LONG bytes = 0, align = 0;
            m_control->GetInputBufferSize(&bytes, Chance(50) ? &align : nullptr);
            m_control->GetOutputBufferSize(Chance(50) ? &bytes : nullptr, &align);
            break;
        }
        case 5: {
            Bytes buffer(Pick(4000));
            LONG done = 0;
            // A negative length comes with a real buffer, so the length alone is wrong. The valid
            // lengths run from 0 to 3999.
            const LONG length = Chance(95) ? static_cast<LONG>(buffer.size()) : -2;
            // Source and destination are the same buffer, so this always processes in place.
            hr = m_control->ProcessBuffer(buffer.data(), length, buffer.data(), &done);
            break;
        }
        case 6:
            // Whole steps from -6 to 18 dB, as Pick(25) gives 0 to 24.
            hr = m_control->SetMasterGainDb(static_cast<float>(Pick(25)) - 6.0f);
            m_control->GetMasterGainDb();
            break;
        default:
            m_control->GetVolumeAdjustment();
            break;
        }
        Note("the control interface", hr);
    }

    // Feeding and pulling get two cases of ten each, so samples keep moving between the calls that
    // set types, ask or control.
    void Call()
    {
        switch (Pick(10)) {
        case 0: {
            const HRESULT hr = m_transform->SetInputType(Stream(), AnyType(), TypeFlags());
            Note("SetInputType", hr);
            break;
        }
        case 1: {
            const HRESULT hr = m_transform->SetOutputType(Stream(), AnyType(), TypeFlags());
            Note("SetOutputType", hr);
            break;
        }
        case 2: {
            // What a host does most: the output type it is offered.
            ComPtr<IMFMediaType> offered;
            // Nothing is called or noted when the transform offers no type.
            if (SUCCEEDED(m_transform->GetOutputAvailableType(0, 0, &offered))) {
                const HRESULT hr = m_transform->SetOutputType(0, offered.Get(), 0);
                Note("SetOutputType(offered)", hr);
                // A type the transform offers itself must be accepted in whatever state the
                // sequence has reached.
                EXPECT_EQ(hr, S_OK);
            }
            break;
        }
        case 3:
        case 4:
            Feed();
            break;
        case 5:
        case 6:
            Pull();
            break;
        case 7:
            Message();
            break;
        case 8:
            Ask();
            break;
        default:
            Control();
            break;
        }
    }

public:
    // What the sequences reached, for the run's output.
    int m_outputs = 0;
    // Both counters add up over all transforms, as Run does not reset them.
    int m_streamChanges = 0;

private:
    std::mt19937 m_random;
    std::vector<ComPtr<IMFMediaType>> m_taken;
    std::vector<ComPtr<IMFMediaType>> m_refused;
    ComPtr<IMFTransform> m_transform;
    ComPtr<IVolumeBoost> m_control;
    // The sample the transform should be holding, or null for none. The reference kept here also
    // makes sure the object is still there to be counted after the transform let it go.
    ComPtr<IMFSample> m_held;
    // The bytes fed in with m_held; 0 while nothing is held.
    size_t m_heldLength = 0;
    std::string m_lastCall;
};

TEST(TransformRandomCallsTest, NothingIsLostOrLeftUnderAnySequence)
{
    const unsigned seed = SeedForRun();
    std::printf("TARN_RANDOM_SEED=%u\n", seed);
    RandomHost host(seed);
    for (int i = 0; i < kTransforms; ++i) {
        SCOPED_TRACE(testing::Message() << "transform " << i << ", seed " << seed);
        ComPtr<IMFTransform> transform = NewTarnTransform();
        ASSERT_NE(transform, nullptr);
        host.Run(transform.Get());
        // Run left its pointers set in this case, so the count below would report a second failure
        // that says nothing new.
        if (HasFatalFailure()) return;
        EXPECT_EQ(RefCount(transform.Get()), 1u) << "the host's reference is the last";
    }
    std::printf("%d samples out, %d stream changes\n", host.m_outputs, host.m_streamChanges);
    // Each transform ended with its round of the loop and Run cleared the host's pointers, so
    // anything still counted by the module was leaked.
    EXPECT_EQ(TarnTransformModule::Get().CanUnloadNow(), S_OK) << "no object of the module is left";
}

// A host's streaming thread feeds and pulls samples while another thread
// flushes, asks and sets the boost at random: each output is the sample
// that went in last, and when both are done nothing is left referenced.
TEST(TransformRandomCallsTest, AStreamingThreadAndAControlThreadAtOnce)
{
    const unsigned seed = SeedForRun();
    std::printf("TARN_RANDOM_SEED=%u\n", seed);
    ComPtr<IMFTransform> transform = NewTarnTransform();
    ASSERT_NE(transform, nullptr);
    // Both types are set before the second thread starts, and that thread never changes them, so
    // the formats stay fixed throughout.
    ComPtr<IMFMediaType> type = TypeFromFormatBlock(FormatBlock(Pcm(2, 16, 44100)));
    ASSERT_EQ(SetBothTypes(transform.Get(), type.Get()), S_OK);
    ComPtr<IVolumeBoost> control;
    ASSERT_EQ(transform.As(&control), S_OK);

    // Each sample of the pool goes in again once the transform let it go.
    constexpr int kSamples = 60000;
    // Rounds reuse samples by i % 64, so a sample returns after 64 rounds and a reference that was
    // kept shows up in the counts at the end.
    constexpr int kPool = 64;
    std::vector<ComPtr<IMFSample>> samples;
    // Lengths grow from 4 bytes at i = 0 to 4 * (1 + 63 * 7) = 1768 bytes at i = 63, each a whole
    // number of 4-byte stereo frames.
    for (int i = 0; i < kPool; ++i) samples.push_back(NewSample(Bytes(4 * (1 + i * 7), static_cast<uint8_t>(i))));
    std::atomic<bool> streaming{true};
    // The lambda uses the test's locals by reference, and destroying a std::thread that was not
    // joined ends the program. No ASSERT may therefore stand between here and the join; the loop
    // below uses EXPECT and break instead.
    std::thread other([&] {
        // A generator of its own, used by this thread alone. The seed repeats its choices but not
        // how the two threads interleave.
        std::mt19937 random(seed);
        while (streaming) {
            DWORD flags = 0;
            float boost = 0;
            WAVEFORMATEXTENSIBLE format;
            ComPtr<IMFMediaType> offered;
            MFT_INPUT_STREAM_INFO info{};
            switch (random() % 7) {
            case 0:
                transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
                break;
            case 1:
                transform->GetOutputStatus(&flags);
                transform->GetInputStatus(0, &flags);
                break;
            case 2:
                // Boosts from 0 to 4, set while the other thread may be in the middle of a sample.
                control->SetBoost(static_cast<float>(random() % 5));
                control->GetBoost(&boost);
                break;
            case 3:
                control->GetInputFormat(&format);
                break;
            case 4:
                transform->GetInputAvailableType(0, 0, &offered);
                transform->GetOutputCurrentType(0, &offered);
                break;
            case 5:
                transform->GetInputStreamInfo(0, &info);
                break;
            default:
                transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
                break;
            }
        }
    });
    int outputs = 0;
    for (int i = 0; i < kSamples; ++i) {
        IMFSample* sample = samples[i % kPool].Get();
        const HRESULT in = transform->ProcessInput(0, sample, 0);
        EXPECT_TRUE(in == S_OK || in == MF_E_NOTACCEPTING) << std::hex << in;
        ComPtr<IMFSample> output;
        // Each round pulls right after it feeds, so no sample is left over for the next round.
        const HRESULT out = PullOutput(transform.Get(), output);
        // Needing more input is a proper answer here, as a flush from the other thread can take
        // the sample between the two calls.
        EXPECT_TRUE(out == S_OK || out == MF_E_TRANSFORM_NEED_MORE_INPUT) << std::hex << out;
        if (out == S_OK) {
            ++outputs;
            // Any other pointer would be a sample left from an earlier round.
            EXPECT_EQ(output.Get(), sample) << "the output is the sample that went in last";
        }
        // Leaves the loop only, so the thread is still stopped and joined below.
        if (HasFailure()) break;
    }
    streaming = false;
    // The counts below mean something only after this, when no other thread can be inside a call.
    other.join();
    std::printf("%d of %d samples out, the others flushed\n", outputs, kSamples);
    // Takes out a sample that may still be inside if the loop ended early.
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    for (const ComPtr<IMFSample>& sample : samples) EXPECT_EQ(RefCount(sample.Get()), 1u);
    // The control interface shares the transform's count, which would be 2 if this pointer were
    // still set.
    control.Reset();
    EXPECT_EQ(RefCount(transform.Get()), 1u);
}

}  // namespace
