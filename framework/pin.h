// Pins: the IPin connection protocol and the IMemInputPin transport.
//
// Offers:
// - CBasePin: Connect (with a full, a partial or no media type: our own
//   types are tried first, then the receiving pin's), ReceiveConnection,
//   Disconnect (only while the filter is stopped), ConnectedTo,
//   ConnectionMediaType, QueryPinInfo, QueryDirection, QueryId (the pin
//   name), QueryAccept, EnumMediaTypes (over GetMediaType), NewSegment (stored).
//   A pin's AddRef/Release are its filter's. Hooks for a derived pin:
//   CheckMediaType, GetMediaType, SetMediaType (stores the type), CheckConnect,
//   CompleteConnect, BreakConnect, Active, Inactive, Run.
// - CBaseInputPin: IMemInputPin (GetAllocator creates the platform's memory
//   allocator, NotifyAllocator stores the one chosen upstream), flushing and
//   the per-sample checks of Receive (state, flushing, its properties in
//   SampleProps()). A sample that carries a new media type is checked with
//   CheckMediaType: a type taken is in SampleMediaType() for the derived
//   pin to adopt; a type refused ends the stream (AbortStream), and the pin
//   refuses every sample after it until the filter leaves Stopped again.
// - CBaseOutputPin: DecideAllocator (the downstream pin's allocator, else the
//   platform's; sized by DecideBufferSize), committed while active;
//   Deliver, DeliverEndOfStream, DeliverBeginFlush, DeliverEndFlush,
//   DeliverNewSegment to the connected input pin.
#pragma once

#include <atomic>

#include "filter.h"
#include "media_type.h"
#include "platform.h"
#include "sync.h"
#include "unknown.h"

class CBasePin : public CUnknown, public IPin {
public:
    CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    // The pin's own interfaces; its references are its filter's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    BOOL IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    CMediaType& CurrentMediaType() { return m_mt; }
    PIN_DIRECTION Direction() const { return m_dir; }
    LPCWSTR Name() const { return m_pName; }
    BOOL IsStopped() const { return m_pFilter->IsStopped(); }

    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

    // S_OK when the pin takes the type.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // The pin's iPosition-th preferred type: S_OK, or VFW_S_NO_MORE_ITEMS past
    // the last; by default the pin has none.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    // Stores the type as the connection's.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Refuses a peer of the same direction.
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT BreakConnect();

    // Called by the filter on leaving Stopped, on entering Stopped, on Run.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

protected:
    // Our side of one connection attempt with a fully specified type.
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    // Tries each type of pEnum that matches the partial type pmt.
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    // Drops the connection's peer and type.
    void ClearConnection();

    WCHAR* m_pName = nullptr;
    IPin* m_Connected = nullptr;
    const PIN_DIRECTION m_dir;
    CCritSec* const m_pLock;
    CBaseFilter* const m_pFilter;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = MAXLONGLONG;
    double m_dRate = 1.0;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    // IPin, IMemInputPin and IUnknown.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return CBasePin::QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return CBasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CBasePin::Release(); }

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Checks the sample may be taken now (S_OK), and reads its properties.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // IPin: flushing state; derived pins pass the calls downstream.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT BreakConnect() override;
    // Leaving Stopped starts a new stream: an earlier stream's error is over.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // S_OK while the pin may stream: connected, not stopped, no stream error
    // (VFW_E_RUNTIME_ERROR), not flushing (S_FALSE).
    HRESULT CheckStreaming();
    // Ends the stream on an error: the graph gets EC_ERRORABORT with hrError,
    // the end of the stream goes downstream, and later samples are refused.
    void AbortStream(HRESULT hrError);
    BOOL IsFlushing() const { return m_bFlushing; }
    BOOL IsReadOnly() const { return m_bReadOnly; }
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }
    // The properties of the sample Receive is handling; their pMediaType is
    // SampleMediaType().
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }
    // The new media type the sample Receive is handling carries, checked and
    // taken by CheckMediaType; null when it carries none.
    const CMediaType* SampleMediaType() const { return m_SampleProps.pMediaType ? &m_mtSample : nullptr; }

protected:
    // Copies and checks the new type pSample carries, if any: S_OK, or why
    // the stream cannot go on.
    HRESULT TakeSampleType(IMediaSample* pSample);

    IMemAllocator* m_pAllocator = nullptr;
    BOOL m_bReadOnly = FALSE;
    std::atomic<bool> m_bFlushing{false};
    std::atomic<bool> m_bRunTimeError{false};
    AM_SAMPLE2_PROPERTIES m_SampleProps{};
    CMediaType m_mtSample;
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    // The peer must offer IMemInputPin.
    HRESULT CheckConnect(IPin* pPin) override;
    // Decides the allocator with the peer.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    // Commit and decommit the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Output pins take no stream calls.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // What pPin asks of an allocator, with an alignment of at least 1.
    static ALLOCATOR_PROPERTIES RequirementsOf(IMemInputPin* pPin);
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) = 0;
    // A new instance of the platform's memory allocator.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

    HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                              DWORD dwFlags);
    HRESULT Deliver(IMediaSample* pSample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    IMemAllocator* PeekAllocator() const { return m_pAllocator; }
    IMemInputPin* ConnectedMemInputPin() const { return m_pInputPin; }

protected:
    // Replaces the allocator in use (adds a reference to the new one).
    void SetAllocator(IMemAllocator* pAlloc);

    IMemAllocator* m_pAllocator = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
};
