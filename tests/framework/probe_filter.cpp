// The probe module's filters and class table.
#include <new>

#include "factory.h"
#include "probe_api.h"
#include "sync.h"
#include "transform.h"

namespace {

// InitProbeClass adds to this without a lock, and GetModuleState hands it out.
LONG g_cLoadInits = 0;

// Only the Probe entry of g_Templates names this routine. Calls with bLoading false, or for
// another class id, leave the count alone, so it stands for loads of the probe class alone.
void CALLBACK InitProbeClass(BOOL bLoading, const CLSID* clsid)
{
    if (bLoading && clsid && *clsid == CLSID_ProbeFilter) ++g_cLoadInits;
}

// Audio with a WAVEFORMATEX block, as the tests' streams carry.
HRESULT CheckAudio(const CMediaType* mt)
{
    // The size test makes it valid to read the block as a WAVEFORMATEX. Its fields are not looked
    // at, so types that differ only in sample rate, such as 44100 and 48000 Hz, both pass.
    if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat ||
        mt->cbFormat < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Streaming calls update the counters on their way to the base class, while a test reads or resets
// them through IProbe. Both sides meet under m_csCounters.
class CProbe : public CTransInPlaceFilter, public IProbe {
public:
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
    {
        auto* probe = new (std::nothrow) CProbe(NAME("Probe"), pUnk, CLSID_ProbeFilter, phr);
        // Without an object no constructor ran to report through phr, so the failure is set here.
        // An error from the constructor itself comes back in phr beside a non-null object.
        if (!probe && phr) *phr = E_OUTOFMEMORY;
        return probe;
    }

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IProbe) return GetInterface(static_cast<IProbe*>(this), ppv);
        return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckInputType(const CMediaType* mt) override { return CheckAudio(mt); }

    // Works on the sample's own buffer. With a mask of 0x5A, a byte of 0x0F becomes 0x55, and a
    // second pass would bring 0x0F back.
    HRESULT Transform(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const long length = sample->GetActualDataLength();
        // Held across the whole loop, so SetXorMask cannot change the mask halfway through a
        // sample, and the count and byte total move together.
        CAutoLock lock(&m_csCounters);
        for (long i = 0; i < length; ++i) data[i] ^= m_mask;
        ++m_counters.samples;
        m_counters.bytes += length;
        if (UsingDifferentAllocators()) ++m_counters.copies;
        if (m_State == State_Paused) ++m_counters.receivesWhilePaused;
        m_counters.receiveThread = GetCurrentThreadId();
        m_counters.lastBuffer = data;
        return S_OK;
    }

    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override
    {
        {
            // The inner block drops the lock before the base class gets the call, so a test can
            // read the counters while that call is under way. EndOfStream and both flush methods
            // keep to the same order.
            CAutoLock lock(&m_csCounters);
            ++m_counters.newSegments;
            m_counters.segmentStart = tStart;
            m_counters.segmentStop = tStop;
            m_counters.segmentRate = dRate;
        }
        return CTransInPlaceFilter::NewSegment(tStart, tStop, dRate);
    }

    HRESULT EndOfStream() override
    {
        {
            CAutoLock lock(&m_csCounters);
            ++m_counters.endOfStreams;
        }
        return CTransInPlaceFilter::EndOfStream();
    }

    HRESULT BeginFlush() override
    {
        {
            CAutoLock lock(&m_csCounters);
            ++m_counters.beginFlushes;
        }
        return CTransInPlaceFilter::BeginFlush();
    }

    HRESULT EndFlush() override
    {
        {
            CAutoLock lock(&m_csCounters);
            ++m_counters.endFlushes;
        }
        return CTransInPlaceFilter::EndFlush();
    }

    HRESULT StartStreaming() override
    {
        CAutoLock lock(&m_csCounters);
        ++m_counters.startStreaming;
        return S_OK;
    }

    HRESULT StopStreaming() override
    {
        CAutoLock lock(&m_csCounters);
        ++m_counters.stopStreaming;
        return S_OK;
    }

    STDMETHODIMP GetCounters(ProbeCounters* counters) override
    {
        if (!counters) return E_POINTER;
        // The struct is copied as a whole under the lock, so its fields belong to one moment. Its
        // lastBuffer is a bare address without a reference to the sample: compare it, don't read
        // through it.
        CAutoLock lock(&m_csCounters);
        *counters = m_counters;
        return S_OK;
    }

    STDMETHODIMP ResetCounters() override
    {
        CAutoLock lock(&m_csCounters);
        // The XOR mask lives outside the struct and survives a reset.
        m_counters = ProbeCounters{};
        return S_OK;
    }

    STDMETHODIMP SetXorMask(BYTE mask) override
    {
        CAutoLock lock(&m_csCounters);
        m_mask = mask;
        return S_OK;
    }

    // S_FALSE is a success code too, so callers must compare with S_OK; SUCCEEDED is true for both
    // answers.
    STDMETHODIMP UsesOneAllocator() override { return UsingDifferentAllocators() ? S_FALSE : S_OK; }

    STDMETHODIMP GetModuleState(HINSTANCE* instance, LONG* loadInits) override
    {
        if (!instance || !loadInits) return E_POINTER;
        *instance = g_hInst;
        *loadInits = g_cLoadInits;
        return S_OK;
    }

protected:
    // Protected so that CInsister can pass its own name, class id and modifiesData value to the
    // in-place base.
    CProbe(LPCTSTR name, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool modifiesData = true)
        : CTransInPlaceFilter(name, pUnk, clsid, phr, modifiesData)
    {}

private:
    // Guards m_counters and m_mask.
    CCritSec m_csCounters;
    ProbeCounters m_counters{};
    BYTE m_mask = 0;
};

// An input pin that streams only from buffers of its own allocator.
class CInsistingInputPin : public CTransInPlaceInputPin {
public:
    using CTransInPlaceInputPin::CTransInPlaceInputPin;

    // Gives back the reference that GetAllocator got on creating the allocator; a pin that was
    // never asked has none.
    ~CInsistingInputPin() override
    {
        if (m_pOwn) m_pOwn->Release();
    }

    // The allocator is made on the first request and kept, so later requests return the same
    // pointer, which is what NotifyAllocator compares against.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override
    {
        if (!ppAllocator) return E_POINTER;
        CAutoLock lock(m_pLock);
        if (!m_pOwn) {
            const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                                reinterpret_cast<void**>(&m_pOwn));
            if (FAILED(hr)) {
                // Left null so that the next request tries to create it again.
                m_pOwn = nullptr;
                *ppAllocator = nullptr;
                return hr;
            }
        }
        *ppAllocator = m_pOwn;
        // This reference is the caller's; the pin keeps the one from CoCreateInstance.
        m_pOwn->AddRef();
        return S_OK;
    }

    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override
    {
        if (!pAllocator) return E_POINTER;
        // Until GetAllocator has succeeded once m_pOwn is null, so any allocator is refused.
        if (pAllocator != m_pOwn) return VFW_E_NO_ALLOCATOR;
        return CTransInPlaceInputPin::NotifyAllocator(pAllocator, bReadOnly);
    }

private:
    IMemAllocator* m_pOwn = nullptr;
};

// Counts and answers IProbe just as CProbe does; what differs is the input pin and the
// modifiesData flag.
class CInsister : public CProbe {
public:
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
    {
        auto* insister = new (std::nothrow) CInsister(pUnk, phr);
        if (!insister && phr) *phr = E_OUTOFMEMORY;
        return insister;
    }

protected:
    // Replaces the base's choice of input pin; this is the one place where the insisting pin comes
    // in.
    CTransInPlaceInputPin* NewInputPin(HRESULT* phr) override
    {
        return new (std::nothrow) CInsistingInputPin(NAME("Insisting input"), this, phr, L"Input");
    }

private:
    CInsister(LPUNKNOWN pUnk, HRESULT* phr) : CProbe(NAME("Insister"), pUnk, CLSID_ProbeInsister, phr, false) {}
};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Probe", &CLSID_ProbeFilter, CProbe::CreateInstance, InitProbeClass, nullptr},
    {L"Probe insister", &CLSID_ProbeInsister, CInsister::CreateInstance, nullptr, nullptr},
};
// Computed from the table, so a new entry is counted without a change here.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
