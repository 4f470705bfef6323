// The in-place transform filter: one input pin, one output pin, every sample
// changed (or only looked at) inside its own buffer.
//
// Offers CTransInPlaceFilter with CTransInPlaceInputPin "Input" and
// CTransInPlaceOutputPin "Output", created together by the first GetPin.
// A derived filter gives CheckInputType and Transform, and may override
// SetMediaType(direction, type), which a pin calls right after it took a type.
// - Types: each pin checks CheckInputType, then asks the peer of the other pin
//   (if connected) to QueryAccept the type. Each pin offers its other pin's
//   peer's types. Connecting a pin whose type differs from the other pin's
//   connected type asks the graph to reconnect the other pin with that type.
// - Allocators: the upstream allocator is handed on downstream when
//   downstream takes it (and we may write into it); otherwise the output pin
//   has an allocator of its own and Receive copies each sample into it.
// - Receive (streaming thread, under the receive lock): samples of other streams
//   go downstream untouched; media samples are copied if need be, passed to
//   Transform, and delivered when it returns S_OK (S_FALSE drops the sample).
//   A sample that carries a new type the input pin's check takes makes it
//   the current type of both pins (each pin's SetMediaType, input first)
//   before Transform sees the sample, and the type goes downstream with it.
//   A type refused ends the stream with EC_ERRORABORT to the graph, and
//   samples are refused until the filter is stopped and started again.
// - EndOfStream, NewSegment, BeginFlush and EndFlush are passed downstream.
// - The output pin answers IMediaSeeking and IMediaPosition by forwarding them
//   upstream (CPosPassThru).
// Locks: m_csFilter guards state and connections, the receive lock the
// streaming path. The input pin's Receive and EndOfStream hold the receive
// lock for their whole run, and Stop takes it to wait for them; nothing else
// does (LockReceive). Downstream filters may call back into our pins (taking
// m_csFilter) while we deliver under the receive lock, so it always comes
// first: Stop waits for streaming to end without holding m_csFilter.
#pragma once

#include "filter.h"
#include "media_type.h"
#include "pin.h"
#include "platform.h"
#include "seeking.h"
#include "sync.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CBaseInputPin {
public:
    CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

    // IPin
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveCanBlock() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;

protected:
    CTransInPlaceFilter* const m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CBaseOutputPin {
public:
    CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);
    ~CTransInPlaceOutputPin() override;

    // IPin, IMediaSeeking, IMediaPosition and IUnknown.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPin
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

    // Offers pAllocator to the downstream pin: S_OK and in use when taken.
    HRESULT ReceiveAllocator(IMemAllocator* pAllocator, BOOL bReadOnly);

protected:
    CTransInPlaceFilter* const m_pTIPFilter;
    CPosPassThru* m_pPosition = nullptr;
};

class CTransInPlaceFilter : public CBaseFilter {
public:
    CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);
    ~CTransInPlaceFilter() override;

    // IMediaFilter: Stop waits for a Receive in progress to end.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    int GetPinCount() override;
    // 0: "Input", 1: "Output"; both are created on the first call.
    CBasePin* GetPin(int n) override;

    // The derived filter's part.
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    virtual HRESULT Transform(IMediaSample* pSample) = 0;
    // A pin of the given direction has just taken pmt. Does nothing here.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);

    // Always S_OK: the output carries the input's type.
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut);
    // E_UNEXPECTED: the pins offer their peers' types instead.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    // Buffers at least as large and as many as the input's allocator has.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps);

    virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin);
    virtual HRESULT BreakConnect(PIN_DIRECTION dir);
    virtual HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin);

    // Streaming hooks: on leaving and on entering Stopped.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }

    // The sample path and the stream calls, from the input pin; Receive and
    // EndOfStream under the receive lock.
    virtual HRESULT Receive(IMediaSample* pSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // The input and the output pin have different allocators: Receive copies.
    BOOL UsingDifferentAllocators() const;
    BOOL ModifiesData() const { return m_bModifiesData; }
    // Whether this filter may change samples of an allocator given with bReadOnly.
    bool MayWriteInto(BOOL bReadOnly) const { return !(bReadOnly && m_bModifiesData); }

protected:
    // The input pin GetPin makes, before the output pin (whose seeking
    // goes through it). A filter with an input pin of its own overrides this.
    virtual CTransInPlaceInputPin* NewInputPin(HRESULT* phr);

    // A sample from the output allocator holding pSample's data and
    // properties, or null.
    IMediaSample* Copy(IMediaSample* pSource);
    // The type a sample brought becomes both pins' current type.
    HRESULT AdoptSampleType(const CMediaType* pmt);

    friend class CTransInPlaceInputPin;
    friend class CTransInPlaceOutputPin;

    CTransInPlaceInputPin* m_pInput = nullptr;
    CTransInPlaceOutputPin* m_pOutput = nullptr;
    CCritSec m_csFilter;
    const bool m_bModifiesData;

private:
    // The receive lock, held for the guard's scope; before m_csFilter, never after it.
    CAutoLock LockReceive() { return CAutoLock(&m_csReceive); }

    CCritSec m_csReceive;
};
