#pragma once

// Hand-made neighbours for the filter, so a test can shape what reaches it:
// an upstream output pin that delivers samples of any length, switching the
// stream to a new media type on any sample, and a downstream input pin that
// keeps every sample it receives and the type it brought (a graph of the test's own
// is in recording_graph.h). They are plain COM objects owned by the test
// (never deleted through Release), so a test can check that the filter gave
// back every reference it took.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "media_types.h"
#include "platform.h"
#include "tarn_module.h"

// Reference counting for test-owned objects: starts at 1, the test's own.
class TestReferences {
public:
    ULONG Add() { return ++m_count; }
    ULONG Drop() { return --m_count; }
    ULONG Count() const { return m_count; }

private:
    std::atomic<ULONG> m_count{1};
};

// What both pins answer alike: identity, the connection's peer and type.
class TestPin : public IPin {
public:
    TestPin(const TestPin&) = delete;
    TestPin& operator=(const TestPin&) = delete;

    TestReferences references;

    STDMETHODIMP_(ULONG) AddRef() override { return references.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return references.Drop(); }
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

protected:
    TestPin(const wchar_t* name, PIN_DIRECTION direction) : m_name(name), m_direction(direction) {}
    ~TestPin() = default;

    const wchar_t* const m_name;
    const PIN_DIRECTION m_direction;
    ComPtr<IPin> m_peer;
    std::optional<TestMediaType> m_type;
};

// A media sample that offers IMediaSample alone, as samples of allocators
// that predate IMediaSample2 do: every call goes to the sample it wraps.
class PlainSample : public IMediaSample {
public:
    explicit PlainSample(IMediaSample* sample) : m_sample(sample) {}
    PlainSample(const PlainSample&) = delete;
    PlainSample& operator=(const PlainSample&) = delete;

    TestReferences references;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return references.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return references.Drop(); }
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override { return m_sample->GetPointer(ppBuffer); }
    STDMETHODIMP_(long) GetSize() override { return m_sample->GetSize(); }
    STDMETHODIMP GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override
    {
        return m_sample->GetTime(pStart, pEnd);
    }
    STDMETHODIMP SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override
    {
        return m_sample->SetTime(pStart, pEnd);
    }
    STDMETHODIMP IsSyncPoint() override { return m_sample->IsSyncPoint(); }
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override { return m_sample->SetSyncPoint(bIsSyncPoint); }
    STDMETHODIMP IsPreroll() override { return m_sample->IsPreroll(); }
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override { return m_sample->SetPreroll(bIsPreroll); }
    STDMETHODIMP_(long) GetActualDataLength() override { return m_sample->GetActualDataLength(); }
    STDMETHODIMP SetActualDataLength(long length) override { return m_sample->SetActualDataLength(length); }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override { return m_sample->GetMediaType(ppMediaType); }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override { return m_sample->SetMediaType(pMediaType); }
    STDMETHODIMP IsDiscontinuity() override { return m_sample->IsDiscontinuity(); }
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override { return m_sample->SetDiscontinuity(bDiscontinuity); }
    STDMETHODIMP GetMediaTime(LONGLONG* pStart, LONGLONG* pEnd) override
    {
        return m_sample->GetMediaTime(pStart, pEnd);
    }
    STDMETHODIMP SetMediaTime(LONGLONG* pStart, LONGLONG* pEnd) override
    {
        return m_sample->SetMediaTime(pStart, pEnd);
    }

private:
    IMediaSample* const m_sample;
};

class UpstreamPin : public TestPin {
public:
    UpstreamPin() : TestPin(L"Upstream", PINDIR_OUTPUT) {}
    ~UpstreamPin();

    // Connects to the filter's input pin with `type` the way an upstream
    // filter does, and sets up an allocator of one buffer of `bufferBytes`.
    HRESULT ConnectTo(IPin* input, const TestMediaType& type, long bufferBytes);
    // One media sample holding `length` bytes of `data`, carrying `newType`
    // when one is given: the stream goes on in that type from this sample.
    HRESULT Deliver(const uint8_t* data, long length, const TestMediaType* newType = nullptr);
    // Whether Deliver hands the filter a PlainSample instead of the allocator's.
    bool plainSamples = false;
    HRESULT DeliverEndOfStream();
    // Breaks the connection on both sides.
    void DisconnectAll();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

private:
    ComPtr<IMemInputPin> m_input;
    ComPtr<IMemAllocator> m_allocator;
};

class CollectingPin : public TestPin, public IMemInputPin {
public:
    CollectingPin() : TestPin(L"Collector", PINDIR_INPUT) {}
    ~CollectingPin();

    // Breaks the connection on both sides.
    void DisconnectAll();

    // Every received sample's bytes, one after the other, each one's size,
    // and the new media type each one carried, if any.
    std::vector<uint8_t> bytes;
    std::vector<long> sizes;
    std::vector<std::optional<TestMediaType>> types;
    // What QueryAccept answers.
    HRESULT acceptAnswer = S_OK;
    std::atomic<int> endOfStreams{0};
    // Called in EndOfStream, when set.
    std::function<void()> onEndOfStream;
    // Called in Receive before the sample is taken, when set.
    std::function<void()> onReceive;
    // What GetAllocatorRequirements answers; E_NOTIMPL while unset.
    std::optional<ALLOCATOR_PROPERTIES> requirements;
    // How many of the allocators offered next NotifyAllocator refuses.
    int allocatorsToRefuse = 0;
    // The allocator the connection settled on.
    IMemAllocator* Allocator() const { return m_allocator.Get(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return references.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return references.Drop(); }
    // IPin
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return acceptAnswer; }
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

private:
    ComPtr<IMemAllocator> m_allocator;
};
