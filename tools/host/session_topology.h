#pragma once

// The pieces of a Media Session's topology for one file: the media source
// the source resolver makes of it, its first stream, and source -> transform
// -> sink, the transform node holding the transform object itself (Wine's
// session resolves no transform node that holds only a class id or an
// activate).

#include "platform.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <string>
#include <vector>

// The media source the source resolver makes of a file (a Windows path).
HRESULT OpenMediaSource(const std::wstring& path, IMFMediaSource** source);
// The media source it makes of a byte stream whose content a file named
// `url` would hold.
HRESULT OpenMediaSource(IMFByteStream* stream, const std::wstring& url, IMFMediaSource** source);

// The source's first stream: its descriptor and its current media type.
struct SourceStream {
    Microsoft::WRL::ComPtr<IMFPresentationDescriptor> presentation;
    Microsoft::WRL::ComPtr<IMFStreamDescriptor> descriptor;
    Microsoft::WRL::ComPtr<IMFMediaType> type;
};
HRESULT FirstStream(IMFMediaSource* source, SourceStream* stream);

// Whether the transform takes `type` as its input (and then as its output),
// tested without setting either: a topology whose transform refuses the
// source's type can crash Wine's topology loader.
HRESULT TransformTakesType(IMFTransform* transform, IMFMediaType* type);

// Source node -> transform node (none when `transform` is null) -> output node
// of `sink`, over the source's first stream. The transform must take the
// source's type (TransformTakesType first).
HRESULT BuildTopology(IMFMediaSource* source, IMFTransform* transform, IMFActivate* sink, IMFTopology** topology);

// The same with a node for each transform of `chain`, in order (none when
// it is empty).
HRESULT BuildTopology(IMFMediaSource* source, const std::vector<IMFTransform*>& chain, IMFActivate* sink,
                      IMFTopology** topology);
