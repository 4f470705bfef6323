// A filter graph of the test's own that only records which pins it is asked
// to reconnect (without keeping a reference); every other method answers
// E_NOTIMPL. It is owned by the test, never deleted through Release.
//
// Whether it answers IFilterGraph2 decides what a filter's renegotiation
// calls: CBaseFilter::ReconnectPin goes to ReconnectEx when the graph offers
// it and to Reconnect otherwise.
#pragma once

#include <atomic>
#include <vector>

#include "platform.h"

namespace tarn::test {

class RecordingGraph : public IFilterGraph2 {
public:
    enum class Offers { FilterGraphOnly, FilterGraph2 };
    explicit RecordingGraph(Offers offers) : m_offers(offers) {}
    RecordingGraph(const RecordingGraph&) = delete;
    RecordingGraph& operator=(const RecordingGraph&) = delete;

    // The pins Reconnect was called with, in order.
    std::vector<IPin*> reconnected;
    // References held: 1, the test's own, when no one else holds one.
    ULONG References() const { return m_references; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override { return --m_references; }
    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
    // IGraphBuilder
    STDMETHODIMP Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Render(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Abort() override { return E_NOTIMPL; }
    STDMETHODIMP ShouldOperationContinue() override { return E_NOTIMPL; }
    // IFilterGraph2: ReconnectEx succeeds and records nothing.
    STDMETHODIMP AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE*) override;
    STDMETHODIMP RenderEx(IPin*, DWORD, DWORD*) override { return E_NOTIMPL; }

private:
    const Offers m_offers;
    std::atomic<ULONG> m_references{1};
};

}  // namespace tarn::test
