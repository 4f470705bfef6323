/*
 * Serves the bytes of a PresentedWave to a DirectShow graph through a source filter with one
 * output pin. The filter holds the pin and the pin holds the reader, so the three live and end as
 * one object. A downstream filter asks the pin for IAsyncReader and agrees on an allocator. It
 * then reads at a position, or queues samples with Request and collects them with WaitForNext. The
 * queue and the flushing flag are shared under the reader's lock.
 */
#include "wave_source.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include <wrl/client.h>

#include "filter.h"
#include "pin.h"

using Microsoft::WRL::ComPtr;

namespace {

// Media sample times of an asynchronous reader are byte offsets in these
// units.
constexpr REFERENCE_TIME kUnitsPerByte = 10000000;

// IAsyncReader over the presented bytes. Reads complete at once: Request
// queues a finished sample for WaitForNext.
class WaveReader final : public IAsyncReader {
public:
    WaveReader(IPin& pin, const PresentedWave& wave) : m_pin(pin), m_wave(wave) {}

    // The reader is a member of the pin, so it answers with the pin's identity and keeps no count
    // of its own. A reference to the reader thereby keeps the pin alive.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pin.QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pin.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pin.Release(); }

    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                  IMemAllocator** actual) override;
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
    STDMETHODIMP WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override { return ReadInto(sample); }
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    // A request whose read has already been made; status waits here until WaitForNext returns it.
    // No reference is added to the sample, so the requester must keep it until it comes back.
    struct Done {
        IMediaSample* sample;
        DWORD_PTR user;
        HRESULT status;
    };

    // Fills the sample over the byte range its times give: S_FALSE when the
    // range runs past the end.
    HRESULT ReadInto(IMediaSample* sample) const;

    IPin& m_pin;
    const PresentedWave& m_wave;
    std::mutex m_lock;
    std::condition_variable m_done;
    std::deque<Done> m_queue;
    bool m_flushing = false;
};

STDMETHODIMP WaveReader::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual)
{
    if (!props || !actual) return E_POINTER;
    *actual = nullptr;
    // Holds a reference of its own, which Detach hands to the caller at the end; an early return
    // gives it up.
    ComPtr<IMemAllocator> allocator = preferred;
    if (!allocator) {
        const HRESULT hr =
            CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator));
        if (FAILED(hr)) return hr;
    }
    ALLOCATOR_PROPERTIES wanted = *props;
    // A caller with no wish may leave the alignment at 0; 1 puts no constraint on the buffers.
    if (wanted.cbAlign < 1) wanted.cbAlign = 1;
    ALLOCATOR_PROPERTIES got{};
    const HRESULT hr = allocator->SetProperties(&wanted, &got);
    if (FAILED(hr)) return hr;
    *actual = allocator.Detach();
    return S_OK;
}

HRESULT WaveReader::ReadInto(IMediaSample* sample) const
{
    if (!sample) return E_POINTER;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr) || FAILED(hr = sample->GetPointer(&buffer))) return hr;
    // Times become bytes: a start of 440000000 is byte 44, and a stop of 41400000000 is byte 4140,
    // so 4096 bytes are wanted.
    const LONGLONG position = start / kUnitsPerByte;
    const LONGLONG wanted = stop / kUnitsPerByte - position;
    // A range longer than the sample's buffer is refused, since the read would overrun it.
    if (position < 0 || wanted < 0 || wanted > sample->GetSize()) return E_INVALIDARG;
    const std::size_t read =
        m_wave.Read(static_cast<std::uint64_t>(position), buffer, static_cast<std::size_t>(wanted));
    // Set on a short read too, so the receiver can tell how many bytes of the buffer count.
    sample->SetActualDataLength(static_cast<long>(read));
    return std::cmp_equal(read, wanted) ? S_OK : S_FALSE;
}

STDMETHODIMP WaveReader::Request(IMediaSample* sample, DWORD_PTR user)
{
    if (!sample) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_flushing) return VFW_E_WRONG_STATE;
    // A failed or short read does not fail Request: its status is queued and reaches the caller
    // from WaitForNext.
    m_queue.push_back({sample, user, ReadInto(sample)});
    m_done.notify_one();
    return S_OK;
}

STDMETHODIMP WaveReader::WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user)
{
    if (!sample || !user) return E_POINTER;
    *sample = nullptr;
    *user = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    // A flush counts as ready as well, or a waiter with an empty queue would sleep through it.
    const auto ready = [this] { return !m_queue.empty() || m_flushing; };
    // INFINITE is the largest DWORD; as a plain count of milliseconds it would end after about
    // 49.7 days.
    if (timeoutMs == INFINITE)
        m_done.wait(lock, ready);
    else if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return VFW_E_TIMEOUT;
    // While flushing, the requests still queued go back to their owner.
    if (m_queue.empty()) return VFW_E_WRONG_STATE;
    const Done done = m_queue.front();
    m_queue.pop_front();
    *sample = done.sample;
    *user = done.user;
    // During a flush the sample is still handed back, but the read's own status gives way to the
    // wrong-state code.
    return m_flushing ? VFW_E_WRONG_STATE : done.status;
}

// Uses neither the queue nor the lock, so a flush does not affect it. A read that reaches the end
// returns S_FALSE, with the bytes before the end in the buffer.
STDMETHODIMP WaveReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer)
{
    if (!buffer) return E_POINTER;
    if (position < 0 || length < 0) return E_INVALIDARG;
    const std::size_t read =
        m_wave.Read(static_cast<std::uint64_t>(position), buffer, static_cast<std::size_t>(length));
    return std::cmp_equal(read, length) ? S_OK : S_FALSE;
}

STDMETHODIMP WaveReader::Length(LONGLONG* total, LONGLONG* available)
{
    if (!total || !available) return E_POINTER;
    *total = *available = static_cast<LONGLONG>(m_wave.Size());
    return S_OK;
}

STDMETHODIMP WaveReader::BeginFlush()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_flushing = true;
    // Wakes every waiter, not one: each has to see the flag and return.
    m_done.notify_all();
    return S_OK;
}

// Lets Request accept samples again. The queue is not cleared, so a request left uncollected comes
// out later with the status of its read.
STDMETHODIMP WaveReader::EndFlush()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_flushing = false;
    return S_OK;
}

// The output pin: a byte stream of WAVE type, read through its IAsyncReader
// rather than pushed.
class WaveOutputPin final : public CBasePin {
public:
    WaveOutputPin(CBaseFilter* filter, CCritSec* lock, const PresentedWave& wave, HRESULT* phr)
        : CBasePin(NAME("WAVE stream"), filter, lock, phr, L"Output", PINDIR_OUTPUT), m_reader(*this, wave)
    {}

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Answered here because CBasePin knows nothing of the reader; this is how a downstream
        // filter reaches the bytes.
        if (riid == IID_IAsyncReader) return GetInterface(&m_reader, ppv);
        return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        return mt->majortype == MEDIATYPE_Stream && mt->subtype == MEDIASUBTYPE_WAVE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        // The enumerator asks for positions from 0 upwards until told there are no more; this pin
        // has one type, at position 0.
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        mt->InitMediaType();
        mt->SetType(&MEDIATYPE_Stream);
        mt->SetSubtype(&MEDIASUBTYPE_WAVE);
        return S_OK;
    }

    // The pin is read, not pushed: no flush comes to it through IPin.
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

private:
    WaveReader m_reader;
};

class WaveSource final : public CBaseFilter {
public:
    WaveSource(const PresentedWave& wave, HRESULT* phr)
        : CBaseFilter(NAME("WAVE source"), nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, wave, phr)
    {}

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    // Declared before the pin, so that it is built before the pin that is given its address and
    // destroyed after it.
    CCritSec m_lock;
    WaveOutputPin m_pin;
};

}  // namespace

IBaseFilter* CreateWaveSource(const PresentedWave& wave)
{
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) WaveSource(wave, &hr);
    if (!filter) return nullptr;
    // The base class starts with a count of 0, so this makes the one reference that the caller
    // must release.
    filter->AddRef();
    return filter;
}
