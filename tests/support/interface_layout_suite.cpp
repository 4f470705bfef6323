// IVolumeBoost's table, and the engine's behind it, as a client that never saw
// our headers sees them: entries in a fixed order, each called through its
// slot alone, with the calling conventions a client built by MSVC uses. Part
// of the control suite (control_suite.h), for every object that answers it.

#include <gtest/gtest.h>

#include <vector>

#include "control_suite.h"
#include "media_types.h"
#include "volume.h"

using Microsoft::WRL::ComPtr;

namespace {

// COM methods are __stdcall. Plain virtual member functions are MSVC's
// __thiscall on 32-bit x86: `this` in ECX, the callee pops the arguments.
// x86-64 has a single convention, so there the names are only documentation.
#if defined(__i386__)
#define MEMBER_CALL __thiscall
#else
#define MEMBER_CALL
#endif

// The tables, declared the way a C client declares them.
struct VolumeBoostTable {
    HRESULT(__stdcall* QueryInterface)(void* self, REFIID riid, void** ppv);
    ULONG(__stdcall* AddRef)(void* self);
    ULONG(__stdcall* Release)(void* self);
    HRESULT(__stdcall* GetBoost)(void* self, float* boost);
    HRESULT(__stdcall* SetBoost)(void* self, float boost);
    void*(MEMBER_CALL* GetVolumeAdjustment)(void* self);
    HRESULT(MEMBER_CALL* SetFormat)(void* self, const WAVEFORMATEX* format);
    WAVEFORMATEXTENSIBLE*(MEMBER_CALL* GetInputFormat)(void* self, WAVEFORMATEXTENSIBLE* format);
    WAVEFORMATEXTENSIBLE*(MEMBER_CALL* GetOutputFormat)(void* self, WAVEFORMATEXTENSIBLE* format);
    void(MEMBER_CALL* GetInputBufferSize)(void* self, LONG* bytes, LONG* blockAlign);
    void(MEMBER_CALL* GetOutputBufferSize)(void* self, LONG* bytes, LONG* blockAlign);
    HRESULT(MEMBER_CALL* ProcessBuffer)(void* self, const BYTE* source, LONG bytes, BYTE* destination, LONG* bytesDone);
    HRESULT(MEMBER_CALL* SetMasterGainDb)(void* self, float gainDb);
    float(MEMBER_CALL* GetMasterGainDb)(void* self);
};
static_assert(sizeof(VolumeBoostTable) == 14 * sizeof(void*));

struct VolumeAdjustmentTable {
    HRESULT(MEMBER_CALL* SetChannelFormat)(void* self, UINT32 channelMask, INT32 sampleRate, INT32 bitsPerSample);
    HRESULT(MEMBER_CALL* SetGainDb)(void* self, UINT32 channelMask, float gainDb);
    HRESULT(MEMBER_CALL* ProcessChannels)(void* self, const BYTE* source, BYTE* destination, INT32 frames);
    HRESULT(MEMBER_CALL* Reset)(void* self);
};
static_assert(sizeof(VolumeAdjustmentTable) == 4 * sizeof(void*));

template <typename Table>
const Table& TableOf(void* object)
{
    return **static_cast<Table**>(object);
}

TEST_P(VolumeBoostControlTest, EverySlotDoesItsOwnJob)
{
    ComPtr<IVolumeBoost> boost = NewControl();
    ASSERT_NE(boost, nullptr);
    void* self = boost.Get();
    const auto& table = TableOf<VolumeBoostTable>(self);

    void* same = nullptr;
    ASSERT_EQ(table.QueryInterface(self, IID_IVolumeBoost2, &same), S_OK);
    EXPECT_EQ(same, self);
    EXPECT_EQ(table.AddRef(self), 3u);
    EXPECT_EQ(table.Release(self), 2u);
    EXPECT_EQ(table.Release(self), 1u);

    EXPECT_EQ(table.SetBoost(self, 2.5f), S_OK);
    float factor = 0.0f;
    EXPECT_EQ(table.GetBoost(self, &factor), S_OK);
    EXPECT_EQ(factor, 2.5f);
    EXPECT_EQ(table.GetVolumeAdjustment(self), static_cast<void*>(boost->GetVolumeAdjustment()));

    const std::vector<BYTE> block = FormatBlock(Pcm(2, 16, 48000));
    EXPECT_EQ(table.SetFormat(self, reinterpret_cast<const WAVEFORMATEX*>(block.data())), S_OK);
    WAVEFORMATEXTENSIBLE format{};
    EXPECT_EQ(table.GetInputFormat(self, &format), &format);
    EXPECT_EQ(format.Format.nSamplesPerSec, 48000u);
    format = {};
    EXPECT_EQ(table.GetOutputFormat(self, &format), &format);
    EXPECT_EQ(format.Format.nSamplesPerSec, 48000u);
    LONG bytes = 0;
    LONG align = 0;
    table.GetInputBufferSize(self, &bytes, &align);
    EXPECT_EQ(bytes, 6144);
    bytes = 0;
    table.GetOutputBufferSize(self, &bytes, &align);
    EXPECT_EQ(bytes, 6144);
    EXPECT_EQ(align, 4);

    EXPECT_EQ(table.SetMasterGainDb(self, 6.0f), S_OK);
    EXPECT_EQ(table.GetMasterGainDb(self), 6.0f);
    int16_t samples[2] = {10000, -10000};
    LONG done = 0;
    auto* buffer = reinterpret_cast<BYTE*>(samples);
    EXPECT_EQ(table.ProcessBuffer(self, buffer, sizeof samples, buffer, &done), S_OK);
    EXPECT_EQ(done, static_cast<LONG>(sizeof samples));
    EXPECT_EQ(samples[0], 19952);
    EXPECT_EQ(samples[1], -19953);
}

TEST_P(VolumeBoostControlTest, EveryEngineSlotDoesItsOwnJob)
{
    ComPtr<IVolumeBoost> boost = NewControl();
    ASSERT_NE(boost, nullptr);
    void* engine = TableOf<VolumeBoostTable>(boost.Get()).GetVolumeAdjustment(boost.Get());
    ASSERT_NE(engine, nullptr);
    const auto& table = TableOf<VolumeAdjustmentTable>(engine);

    ASSERT_EQ(table.SetChannelFormat(engine, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT, 48000, 16), S_OK);
    EXPECT_EQ(boost->GetVolumeAdjustment()->m_dwChannelMask, 0x3u);
    // +6 dB on the right channel only.
    ASSERT_EQ(table.SetGainDb(engine, SPEAKER_FRONT_RIGHT, 6.0f), S_OK);
    int16_t samples[2] = {10000, -10000};
    auto* buffer = reinterpret_cast<BYTE*>(samples);
    EXPECT_EQ(table.ProcessChannels(engine, buffer, buffer, 1), S_OK);
    EXPECT_EQ(samples[0], 10000);
    EXPECT_EQ(samples[1], -19953);
    // Reset frees the work buffers: nothing is processed until a new format.
    EXPECT_EQ(table.Reset(engine), S_OK);
    EXPECT_EQ(table.ProcessChannels(engine, buffer, buffer, 1), E_FAIL);
    EXPECT_EQ(samples[1], -19953);
}

}  // namespace
