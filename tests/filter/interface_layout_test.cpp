// IVolumeBoost's table as a client that never saw our header sees it: fourteen
// entries in a fixed order, each called through its slot alone.

#include <gtest/gtest.h>

#include <vector>

#include "media_types.h"
#include "tarn_module.h"

namespace {

// The table, declared the way a C client declares it.
struct VolumeBoostTable {
    // The order of the members is the contract: each one's position, not its name, picks the slot
    // that is called. The object pointer, implicit in C++, is an explicit first argument here.
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(void* self, REFIID riid, void** ppv);
    ULONG(STDMETHODCALLTYPE* AddRef)(void* self);
    ULONG(STDMETHODCALLTYPE* Release)(void* self);
    HRESULT(STDMETHODCALLTYPE* GetBoost)(void* self, float* boost);
    HRESULT(STDMETHODCALLTYPE* SetBoost)(void* self, float boost);
    void*(STDMETHODCALLTYPE* GetVolumeAdjustment)(void* self);
    HRESULT(STDMETHODCALLTYPE* SetFormat)(void* self, const WAVEFORMATEX* format);
    WAVEFORMATEXTENSIBLE*(STDMETHODCALLTYPE* GetInputFormat)(void* self, WAVEFORMATEXTENSIBLE* format);
    WAVEFORMATEXTENSIBLE*(STDMETHODCALLTYPE* GetOutputFormat)(void* self, WAVEFORMATEXTENSIBLE* format);
    void(STDMETHODCALLTYPE* GetInputBufferSize)(void* self, LONG* bytes, LONG* blockAlign);
    void(STDMETHODCALLTYPE* GetOutputBufferSize)(void* self, LONG* bytes, LONG* blockAlign);
    HRESULT(STDMETHODCALLTYPE* ProcessBuffer)(void* self, const BYTE* source, LONG bytes, BYTE* destination,
                                             LONG* bytesDone);
    HRESULT(STDMETHODCALLTYPE* SetMasterGainDb)(void* self, float gainDb);
    float(STDMETHODCALLTYPE* GetMasterGainDb)(void* self);
};
// Catches an entry added or dropped, but not two swapped; only the calls in the test can show
// that.
static_assert(sizeof(VolumeBoostTable) == 14 * sizeof(void*));

// A COM interface pointer points to an object whose first field is the table's address, hence two
// dereferences.
const VolumeBoostTable& TableOf(IVolumeBoost* boost) { return **reinterpret_cast<VolumeBoostTable**>(boost); }

TEST(TarnInterfaceLayoutTest, EverySlotDoesItsOwnJob)
{
    ComPtr<IVolumeBoost> boost = NewTarnControl();
    ASSERT_NE(boost, nullptr);
    void* self = boost.Get();
    const VolumeBoostTable& table = TableOf(boost.Get());

    void* same = nullptr;
    ASSERT_EQ(table.QueryInterface(self, IID_IVolumeBoost2, &same), S_OK);
    EXPECT_EQ(same, self);
    // `boost` and `same` hold one reference each, so this one makes three. The two releases give
    // back this one and that of `same`, leaving `boost` the last.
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
    // Cleared so that the rate checked next can't be left over from GetInputFormat.
    format = {};
    EXPECT_EQ(table.GetOutputFormat(self, &format), &format);
    EXPECT_EQ(format.Format.nSamplesPerSec, 48000u);
    LONG bytes = 0;
    LONG align = 0;
    table.GetInputBufferSize(self, &bytes, &align);
    // 6144 bytes are 1536 frames of 4 bytes (2 channels of 16 bits), or 32 ms at 48000 Hz.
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
    // Source and destination are the same buffer, so this also covers processing in place, on a
    // single stereo frame.
    EXPECT_EQ(table.ProcessBuffer(self, buffer, sizeof samples, buffer, &done), S_OK);
    EXPECT_EQ(done, static_cast<LONG>(sizeof samples));
    // 6 dB is a factor of 10^(6/20) = 1.99526, giving 19952.6 and -19952.6. Both are rounded down,
    // hence the unequal magnitudes. The 2.5 passed to SetBoost has no part in the result.
    EXPECT_EQ(samples[0], 19952);
    EXPECT_EQ(samples[1], -19953);
}

}  // namespace
