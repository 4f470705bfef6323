// The host's graph when Stop never returns after the end of the stream: in
// this process CLSID_Ctarn is served by a pass-through stuck in Stop. The
// run still ends, within its stop limit, with every sample and the hang
// reported.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "boost_graph.h"
#include "ivolumeboost.h"
#include "stuck_filter.h"
#include "wav_writer.h"

namespace {

constexpr DWORD kStopLimitMs = 300;
constexpr DWORD kGenerousMs = 20000;
constexpr float kBoost = 2.5f;

// The stuck pass-through with the control interface the host sets the boost
// through; only SetBoost is called.
class StuckTarn final : public tarn::test::StuckInStop, public IVolumeBoost {
public:
    static StuckTarn* Create(HANDLE release)
    {
        HRESULT hr = S_OK;
        auto* filter = new (std::nothrow) StuckTarn(release, &hr);
        if (filter && FAILED(hr)) {
            delete filter;
            return nullptr;
        }
        return filter;
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IVolumeBoost) return GetInterface(static_cast<IVolumeBoost*>(this), ppv);
        return StuckInStop::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetBoost(float* boost) override
    {
        *boost = m_boost;
        return S_OK;
    }
    STDMETHODIMP SetBoost(float boost) override
    {
        m_boost = boost;
        return S_OK;
    }
    VolumeAdjustment* GetVolumeAdjustment() override { return nullptr; }
    HRESULT SetFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
    WAVEFORMATEXTENSIBLE* GetInputFormat(WAVEFORMATEXTENSIBLE* format) override { return format; }
    WAVEFORMATEXTENSIBLE* GetOutputFormat(WAVEFORMATEXTENSIBLE* format) override { return format; }
    void GetInputBufferSize(LONG*, LONG*) override {}
    void GetOutputBufferSize(LONG*, LONG*) override {}
    HRESULT ProcessBuffer(const BYTE*, LONG, BYTE*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetMasterGainDb(float) override { return E_NOTIMPL; }
    float GetMasterGainDb() override { return 0.0f; }

private:
    StuckTarn(HANDLE release, HRESULT* phr) : StuckInStop(release, phr) {}
    float m_boost = 1.0f;
};

// Keeps every sample's bytes.
class CollectedSamples final : public SampleTarget {
public:
    bool Begin(const std::vector<std::uint8_t>&) override { return true; }
    bool Take(const std::uint8_t* bytes, std::size_t count) override
    {
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
        return true;
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Makes StuckTarns for CoCreateInstance(CLSID_Ctarn) in this process.
class StuckTarnFactory final : public IClassFactory {
public:
    explicit StuckTarnFactory(HANDLE release) : m_release(release) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Lives on the test's stack, beyond the registration.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        StuckTarn* filter = StuckTarn::Create(m_release);
        if (!filter) return E_OUTOFMEMORY;
        return filter->NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    HANDLE m_release;
};

TEST(HostGraph, AStopThatHangsAfterTheEndStillEndsTheRunWithEverySample)
{
    const tarn::test::WavSpec wavSpec{tarn::test::WavEncoding::ExtensiblePcm, 6, 44100, 16};
    const tarn::test::TempWavFile wav(L"host_stuck", wavSpec, 44100);
    ASSERT_TRUE(wav.Written());
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    StuckTarnFactory factory(release);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Ctarn, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);

    CollectedSamples samples;
    const GraphOutcome outcome =
        RunBoostGraph({wav.Path()}, kBoost, samples, GraphLimits{kGenerousMs, kGenerousMs, kStopLimitMs});
    CoRevokeClassObject(cookie);
    EXPECT_EQ(outcome.status, S_OK) << DescribeStep(outcome.failedStep);
    EXPECT_TRUE(outcome.stopHung);
    EXPECT_TRUE(samples.Bytes() == wav.Data());
    // The stuck Stop may now end; the graph it is in stays leaked.
    SetEvent(release);
}

}  // namespace
