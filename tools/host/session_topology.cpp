/*
 * Builds what a Media Session plays: a resolver turns a path or a byte stream into a source, and
 * BuildTopology links a node for its first stream to the transforms and the sink. Steps run only
 * while the HRESULT succeeds, so the first failure skips the rest and is what the caller gets. New
 * nodes and the topology stay in local ComPtrs until the end, so a failure releases them and hands
 * out nothing half built.
 */
#include "session_topology.h"

using Microsoft::WRL::ComPtr;

namespace {

HRESULT AddSourceNode(IMFTopology* topology, IMFMediaSource* source, const SourceStream& stream, IMFTopologyNode** node)
{
    ComPtr<IMFTopologyNode> made;
    HRESULT hr = MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, &made);
    if (SUCCEEDED(hr)) hr = made->SetUnknown(MF_TOPONODE_SOURCE, source);
    // This descriptor and the stream descriptor below belong together: FirstStream got the second
    // from the first and made its selection there.
    if (SUCCEEDED(hr)) hr = made->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, stream.presentation.Get());
    if (SUCCEEDED(hr)) hr = made->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, stream.descriptor.Get());
    if (SUCCEEDED(hr)) hr = topology->AddNode(made.Get());
    // Hands the local reference to the caller, who must release it; the topology holds its own.
    if (SUCCEEDED(hr)) *node = made.Detach();
    return hr;
}

HRESULT AddNodeOf(IMFTopology* topology, MF_TOPOLOGY_TYPE type, IUnknown* object, IMFTopologyNode** node)
{
    ComPtr<IMFTopologyNode> made;
    HRESULT hr = MFCreateTopologyNode(type, &made);
    if (SUCCEEDED(hr)) hr = made->SetObject(object);
    if (SUCCEEDED(hr)) hr = topology->AddNode(made.Get());
    if (SUCCEEDED(hr)) *node = made.Detach();
    return hr;
}

// The media source a new source resolver makes, by `resolve`.
template <class Resolve>
HRESULT Resolved(Resolve resolve, IMFMediaSource** source)
{
    // Checked first, because the next line writes through it to leave null on every later failure.
    if (!source) return E_POINTER;
    *source = nullptr;
    ComPtr<IMFSourceResolver> resolver;
    HRESULT hr = MFCreateSourceResolver(&resolver);
    if (FAILED(hr)) return hr;
    MF_OBJECT_TYPE objectType = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    hr = resolve(resolver.Get(), &objectType, object.GetAddressOf());
    if (FAILED(hr)) return hr;
    // The resolver gives a bare IUnknown. CopyTo queries it for IMFMediaSource, so an object of
    // another kind fails here and objectType needs no check.
    return object.CopyTo(source);
}

}  // namespace

HRESULT OpenMediaSource(const std::wstring& path, IMFMediaSource** source)
{
    return Resolved(
        [&](IMFSourceResolver* resolver, MF_OBJECT_TYPE* objectType, IUnknown** object) {
            return resolver->CreateObjectFromURL(path.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, objectType, object);
        },
        source);
}

HRESULT OpenMediaSource(IMFByteStream* stream, const std::wstring& url, IMFMediaSource** source)
{
    if (!stream) return E_POINTER;
    return Resolved(
        [&](IMFSourceResolver* resolver, MF_OBJECT_TYPE* objectType, IUnknown** object) {
            // The bytes come from the stream; the url only gives the resolver a name, such as one
            // with an extension, to choose a handler by.
            return resolver->CreateObjectFromByteStream(stream, url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr,
                                                        objectType, object);
        },
        source);
}

HRESULT FirstStream(IMFMediaSource* source, SourceStream* stream)
{
    if (!source || !stream) return E_POINTER;
    *stream = {};
    HRESULT hr = source->CreatePresentationDescriptor(&stream->presentation);
    if (FAILED(hr)) return hr;
    BOOL selected = FALSE;
    hr = stream->presentation->GetStreamDescriptorByIndex(0, &selected, &stream->descriptor);
    if (FAILED(hr)) return hr;
    // A stream left unselected would deliver no samples when the session runs.
    if (!selected) hr = stream->presentation->SelectStream(0);
    ComPtr<IMFMediaTypeHandler> handler;
    if (SUCCEEDED(hr)) hr = stream->descriptor->GetMediaTypeHandler(&handler);
    if (SUCCEEDED(hr)) hr = handler->GetCurrentMediaType(&stream->type);
    return hr;
}

HRESULT TransformTakesType(IMFTransform* transform, IMFMediaType* type)
{
    if (!transform || !type) return E_POINTER;
    HRESULT hr = transform->SetInputType(0, type, MFT_SET_TYPE_TEST_ONLY);
    // Asked only once the input test has passed, so the result is that of the first refusal.
    if (SUCCEEDED(hr)) hr = transform->SetOutputType(0, type, MFT_SET_TYPE_TEST_ONLY);
    return hr;
}

HRESULT BuildTopology(IMFMediaSource* source, IMFTransform* transform, IMFActivate* sink, IMFTopology** topology)
{
    std::vector<IMFTransform*> chain;
    // A null transform leaves the chain empty, which joins the source directly to the sink.
    if (transform) chain.push_back(transform);
    return BuildTopology(source, chain, sink, topology);
}

HRESULT BuildTopology(IMFMediaSource* source, const std::vector<IMFTransform*>& chain, IMFActivate* sink,
                      IMFTopology** topology)
{
    if (!source || !sink || !topology) return E_POINTER;
    *topology = nullptr;
    SourceStream stream;
    HRESULT hr = FirstStream(source, &stream);
    ComPtr<IMFTopology> made;
    if (SUCCEEDED(hr)) hr = MFCreateTopology(&made);
    ComPtr<IMFTopologyNode> upstream;
    if (SUCCEEDED(hr)) hr = AddSourceNode(made.Get(), source, stream, &upstream);
    // upstream is the last node joined. A chain of A and B links source to A, then A to B, and the
    // code after the loop links B to the sink. After a failure the remaining turns do nothing, and
    // the hr tests also keep a null upstream from being used.
    for (IMFTransform* transform : chain) {
        ComPtr<IMFTopologyNode> node;
        if (SUCCEEDED(hr)) hr = AddNodeOf(made.Get(), MF_TOPOLOGY_TRANSFORM_NODE, transform, &node);
        if (SUCCEEDED(hr)) hr = upstream->ConnectOutput(0, node.Get(), 0);
        if (SUCCEEDED(hr)) upstream = node;
    }
    ComPtr<IMFTopologyNode> outputNode;
    if (SUCCEEDED(hr)) hr = AddNodeOf(made.Get(), MF_TOPOLOGY_OUTPUT_NODE, sink, &outputNode);
    if (SUCCEEDED(hr)) hr = upstream->ConnectOutput(0, outputNode.Get(), 0);
    if (SUCCEEDED(hr)) *topology = made.Detach();
    return hr;
}
