// Construction, SetMixFormat, AllocateWork, Reset and their refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <type_traits>

#include "engine_test_support.h"
#include "volume_testing.h"

namespace {

using engine_test::Bytes;
using engine_test::WorkBuffersPresent;

// Failure codes have the top bit set and are negative as an HRESULT, hence the unsigned casts. The
// size check matters where long has 64 bits: a wider HRESULT would make those codes positive.
// S_FALSE is a success code, so testing for failure alone does not catch it.
TEST(VolumeConfig, StatusCodesCarryThePlatformValues)
{
    EXPECT_EQ(S_OK, 0);
    EXPECT_EQ(S_FALSE, 1);
    EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
    EXPECT_EQ(sizeof(HRESULT), 4u);
}

// Applications call the engine through its table, so the table is binary
// interface: no data, no virtual destructor, four slots in a fixed order.
static_assert(std::is_abstract_v<IVolumeAdjustment>);
// The size of one pointer leaves room for the table pointer and nothing else, so a data member
// added to the interface stops the build.
static_assert(sizeof(IVolumeAdjustment) == sizeof(void*));
static_assert(!std::has_virtual_destructor_v<IVolumeAdjustment>);

// The Itanium C++ ABI (g++ on Linux and mingw-w64) represents a pointer to a
// virtual member function as 1 + the byte offset of its slot in the table.
template <class MemberFunction>
std::uintptr_t SlotOf(MemberFunction f)
{
    // A pointer to member function takes two words in this ABI, and only the first is copied.
    // memcpy is needed because the language has no cast from it to an integer. With 8-byte
    // pointers slot 2 is stored as 17, and (17 - 1) / 8 = 2.
    std::uintptr_t representation;
    std::memcpy(&representation, &f, sizeof representation);
    return (representation - 1) / sizeof(void*);
}

TEST(VolumeConfig, InterfaceSlotsKeepTheirOrder)
{
    EXPECT_EQ(SlotOf(&IVolumeAdjustment::SetChannelFormat), 0u);
    EXPECT_EQ(SlotOf(&IVolumeAdjustment::SetGainDb), 1u);
    EXPECT_EQ(SlotOf(&IVolumeAdjustment::ProcessChannels), 2u);
    EXPECT_EQ(SlotOf(&IVolumeAdjustment::Reset), 3u);
}

TEST(VolumeConfig, NewEngineHasDefaultsAndNoBuffers)
{
    VolumeAdjustment engine;
    EXPECT_EQ(engine.m_iChannels, 2);
    EXPECT_EQ(engine.m_iBitsPerSample, 16);
    EXPECT_EQ(engine.m_iFrames, 1470);
    EXPECT_EQ(engine.m_iSources, 0);
    EXPECT_EQ(engine.m_bMixReady, 0);
    EXPECT_EQ(engine.m_fLimitGain, 0.0f);
    EXPECT_EQ(engine.m_fLimitPeak, 32767.0f);
    EXPECT_EQ(engine.m_iCeiling, 32767);
    EXPECT_EQ(WorkBuffersPresent(engine), 0);

    // The size matches the default format, 1470 frames x 2 channels x 2 bytes. A format alone is
    // not enough for Mix: without work buffers it fails and leaves the block as it was.
    Bytes block(5880, 0x5A);
    EXPECT_EQ(engine.Mix(block.data()), E_FAIL);
    EXPECT_EQ(block, Bytes(5880, 0x5A));
}

TEST(VolumeConfig, SampleRateUpperBoundIsTheOnlyRateTest)
{
    VolumeAdjustment engine;
    EXPECT_EQ(engine.SetMixFormat(192000, 2, 16, 480), S_OK);
    EXPECT_EQ(WorkBuffersPresent(engine), 2);
    EXPECT_EQ(engine.m_iFrames, 480);

    std::uint8_t source[4] = {};
    engine.AddSource(source, 1.0f, 1.0f);
    // Only the rate is out of range. The other arguments are acceptable and differ from the stored
    // format, so storing any of them before the refusal would show in the checks below.
    EXPECT_EQ(engine.SetMixFormat(192001, 6, 8, 100), E_FAIL);
    EXPECT_EQ(WorkBuffersPresent(engine), 0);
    EXPECT_EQ(engine.m_iSources, 0);
    EXPECT_EQ(engine.m_iChannels, 2);
    EXPECT_EQ(engine.m_iBitsPerSample, 16);
    EXPECT_EQ(engine.m_iFrames, 480);

    // There is no lower bound: zero and negative rates are accepted.
    EXPECT_EQ(engine.SetMixFormat(0, 1, 16, 10), S_OK);
    EXPECT_EQ(engine.SetMixFormat(-44100, 1, 16, 10), S_OK);
}

// The limiter's peak moves to 1.0 only when the sample type changes to float. A second float
// format keeps the peak of 1.5, so limiting carries on across blocks, and the limiter gain
// survives each of the calls.
TEST(VolumeConfig, SwitchToFloatMovesTheLimiterToTheFloatScale)
{
    VolumeAdjustment engine;
    engine.m_fLimitGain = 0.25f;
    ASSERT_EQ(engine.SetMixFormat(48000, 2, 16, 100), S_OK);
    EXPECT_EQ(engine.m_fLimitPeak, 32767.0f);
    ASSERT_EQ(engine.SetMixFormat(48000, 2, 32, 100), S_OK);
    EXPECT_EQ(engine.m_fLimitPeak, 1.0f);
    EXPECT_EQ(engine.m_iCeiling, 1);
    engine.m_fLimitPeak = 1.5f;  // as the float limiter might leave it
    ASSERT_EQ(engine.SetMixFormat(48000, 2, 32, 100), S_OK);
    EXPECT_EQ(engine.m_fLimitPeak, 1.5f);
    EXPECT_EQ(engine.m_iCeiling, 1);
    EXPECT_EQ(engine.m_fLimitGain, 0.25f);
}

// Zero channels need no buffers, while zero frames leave two buffers that hold nothing, and both
// formats are accepted. Mixing an empty block answers S_FALSE and keeps the source, whereas
// S_FALSE for a width without a mix releases it, so the code alone does not tell a caller which
// happened.
TEST(VolumeConfig, ZeroChannelsAndZeroFrames)
{
    VolumeAdjustment engine;
    EXPECT_EQ(engine.SetMixFormat(44100, 0, 16, 100), S_OK);
    EXPECT_EQ(WorkBuffersPresent(engine), 0);

    EXPECT_EQ(engine.SetMixFormat(44100, 2, 16, 0), S_OK);
    EXPECT_EQ(WorkBuffersPresent(engine), 2);
    std::uint8_t block[4] = {1, 2, 3, 4};
    engine.AddSource(block, 2.0f, 2.0f);
    EXPECT_EQ(engine.Mix(block), S_FALSE);
    EXPECT_EQ(engine.m_iSources, 1);  // sources stay registered
}

// The first argument of AllocateWork is the number of buffers, the second the values in each.
// Every call replaces what was there: zero buffers frees them all, and a failed call also leaves
// none of the earlier ones. Reset drops sources and buffers but keeps the format and the limiter's
// peak, so Mix fails until buffers are provided again.
TEST(VolumeConfig, AllocateWorkAndReset)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetMixFormat(44100, 6, 16, 64), S_OK);
    EXPECT_EQ(engine.AllocateWork(0, 1000), S_OK);
    EXPECT_EQ(WorkBuffersPresent(engine), 0);
    EXPECT_EQ(engine.AllocateWork(3, 0), S_OK);  // present, holding no value
    EXPECT_EQ(WorkBuffersPresent(engine), 3);
    EXPECT_EQ(engine.AllocateWork(2, -1), E_OUTOFMEMORY);
    EXPECT_EQ(WorkBuffersPresent(engine), 0);

    ASSERT_EQ(engine.SetMixFormat(44100, 2, 8, 64), S_OK);
    std::uint8_t block[128] = {};
    engine.AddSource(block, 1.0f, 1.0f);
    engine.m_fLimitPeak = 40000.0f;
    EXPECT_EQ(engine.Reset(), S_OK);
    EXPECT_EQ(engine.m_iSources, 0);
    EXPECT_EQ(WorkBuffersPresent(engine), 0);
    EXPECT_EQ(engine.m_iBitsPerSample, 8);
    EXPECT_EQ(engine.m_iChannels, 2);
    EXPECT_EQ(engine.m_iFrames, 64);
    EXPECT_EQ(engine.m_fLimitPeak, 40000.0f);
    engine.AddSource(block, 2.0f, 2.0f);
    EXPECT_EQ(engine.Mix(block), E_FAIL);
}

// Arguments the record cannot serve are refused like an excessive rate: the
// sources and buffers go, the previous format stays.
TEST(VolumeConfig, UnservableFormatsAreRefused)
{
    struct Case {
        std::int32_t channels, bits, frames;
        HRESULT expected;
    };
    // Arguments outside the accepted values give E_FAIL; acceptable ones whose block is too large
    // give E_OUTOFMEMORY. Eleven channels pass the first test and fail only on size, while twelve
    // are refused outright.
    const Case cases[] = {
        {12, 16, 100, E_FAIL},
        {1000, 16, 100, E_FAIL},
        {-1, 16, 100, E_FAIL},
        {std::numeric_limits<std::int32_t>::min(), 16, 100, E_FAIL},
        {2, 16, -1, E_FAIL},
        {2, 0, 100, E_FAIL},
        {2, -16, 100, E_FAIL},
        {2, 12, 100, E_FAIL},
        {2, 64, 100, E_FAIL},
        {2, 16, std::numeric_limits<std::int32_t>::max(), E_OUTOFMEMORY},
        {11, 16, 200000000, E_OUTOFMEMORY},  // 2.2e9 samples do not fit a 32-bit count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits, " << c.frames << " frames");
        VolumeAdjustment engine;
        // Starts from a working format that differs from each case, so that a stored argument or a
        // surviving buffer would be noticed.
        ASSERT_EQ(engine.SetMixFormat(44100, 1, 8, 10), S_OK);
        std::uint8_t block[10] = {};
        engine.AddSource(block, 2.0f, 2.0f);
        EXPECT_EQ(engine.SetMixFormat(44100, c.channels, c.bits, c.frames), c.expected);
        EXPECT_EQ(WorkBuffersPresent(engine), 0);
        EXPECT_EQ(engine.m_iSources, 0);
        // Channels and width are pinned only for E_FAIL; the frame count must stay at 10 after
        // either refusal.
        if (c.expected == E_FAIL) {
            EXPECT_EQ(engine.m_iChannels, 1);
            EXPECT_EQ(engine.m_iBitsPerSample, 8);
        }
        EXPECT_EQ(engine.m_iFrames, 10);
        engine.AddSource(block, 2.0f, 2.0f);
        EXPECT_NE(engine.Mix(block), S_OK);
    }
    VolumeAdjustment engine;
    EXPECT_EQ(engine.AllocateWork(12, 10), E_FAIL);
    EXPECT_EQ(WorkBuffersPresent(engine), 0);
}

TEST(VolumeConfig, AllocationFailureLeavesNoBufferAndMixWritesNothing)
{
    // Six channels need six buffers, so these fail the first, the second and the last allocation.
    // Buffers already obtained have to be given back in the later two cases.
    for (int successes : {0, 1, 5}) {
        SCOPED_TRACE(successes);
        VolumeAdjustment engine;
        HRESULT result;
        {
            // The inner scope ends the forced failure before the block below is allocated and
            // mixed.
            volume_testing::ScopedAllocationFailure failure(successes);
            result = engine.SetMixFormat(44100, 6, 16, 100);
        }
        EXPECT_EQ(result, E_OUTOFMEMORY);
        EXPECT_EQ(WorkBuffersPresent(engine), 0);
        Bytes block(6 * 100 * 2, 0x11);
        engine.AddSource(block.data(), 2.0f, 2.0f);
        EXPECT_EQ(engine.Mix(block.data()), E_FAIL);
        EXPECT_EQ(block, Bytes(6 * 100 * 2, 0x11));
    }
}

// A block that needs no more room than the buffers have reuses them; a larger
// block, another channel count or the other sample type gets new ones. The
// output is the same either way: no value carries between blocks.
TEST(VolumeConfig, WorkBuffersServeAgainWhileTheyHaveRoom)
{
    struct Step {
        std::int32_t channels, bits, frames;
        bool reused;
    };
    // Room is what the buffers were made for, not the last length used: after 100 frames, 1470
    // still fit, and 1471 do not. Blocks of 8 and 16 bits share the integer buffers, while a
    // change to or from 32 bits, or from two channels to six, needs new ones.
    const Step steps[] = {
        {2, 16, 1470, false}, {2, 16, 1470, true}, {2, 16, 100, true},   {2, 16, 1470, true},
        {2, 16, 1471, false}, {2, 8, 1000, true},  {2, 32, 1000, false}, {2, 32, 500, true},
        {2, 16, 500, false},  {6, 16, 500, false}, {6, 16, 1, true},
    };
    VolumeAdjustment engine;
    VolumeAdjustment freed;  // freed before every block: new buffers each time
    engine_test::Lcg random(7);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.channels << " channels, " << step.bits << " bits, " << step.frames
                                        << " frames");
        Bytes block(static_cast<std::size_t>(step.channels * step.frames * step.bits / 8));
        for (std::size_t i = 0; i < block.size(); ++i) {
            // Random bytes could form a NaN or an infinity, so 32-bit blocks get ordinary floats.
            // Adding 3 here and 1 in the loop header moves on by one whole float.
            if (step.bits == 32 && i % 4 == 0) {
                const float v = static_cast<float>(4.0 * random.Unit());
                std::memcpy(&block[i], &v, 4);
                i += 3;
            } else {
                block[i] = static_cast<std::uint8_t>(random.Next() >> 24);
            }
        }
        Bytes again = block;
        {
            // The allowance of MAX_SOURCES is above the six allocations a step can need, so
            // nothing fails and the object serves only as a counter.
            const volume_testing::ScopedAllocationFailure counting(MAX_SOURCES);
            ASSERT_EQ(engine.SetMixFormat(44100, step.channels, step.bits, step.frames), S_OK);
            EXPECT_EQ(counting.Allocations(), step.reused ? 0 : step.channels);
        }
        EXPECT_EQ(WorkBuffersPresent(engine), step.channels);
        ASSERT_EQ(engine.AddSource(block.data(), 2.5f, 2.5f), S_OK);
        EXPECT_EQ(engine.Mix(block.data()), S_OK);

        // Reset keeps the limiter's state. Both engines have limited the same blocks in the same
        // order, so the work buffers are the only difference between them.
        freed.Reset();
        EXPECT_EQ(freed.BoostInPlace(again.data(), 44100, step.channels, step.bits, step.frames, 2.5f, 2.5f), S_OK);
        EXPECT_EQ(block, again);
    }
}

}  // namespace
