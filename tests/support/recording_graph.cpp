/*
 * Implements the graph calls that do more than answer E_NOTIMPL. The Offers value given at
 * construction decides in QueryInterface whether a filter can reach ReconnectEx or only Reconnect,
 * whose pins are recorded.
 */
#include "recording_graph.h"

namespace tarn::test {

STDMETHODIMP RecordingGraph::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    const bool answered = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterGraph) ||
                          (m_offers == Offers::FilterGraph2 &&
                           (IsEqualIID(riid, IID_IGraphBuilder) || IsEqualIID(riid, IID_IFilterGraph2)));
    if (!answered) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IFilterGraph2*>(this);
    // The caller owns this reference, and References() counts it until Release.
    AddRef();
    return S_OK;
}

STDMETHODIMP RecordingGraph::Reconnect(IPin* ppin)
{
    reconnected.push_back(ppin);
    return S_OK;
}

STDMETHODIMP RecordingGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE*)
{
    return ppin != nullptr ? S_OK : E_POINTER;
}

}  // namespace tarn::test
