/*
 * Runs a one-sample-deep audio effect: ProcessInput stores a reference to the host's sample, and
 * the next ProcessOutput boosts its bytes and gives them out, which frees the slot. Both stream
 * types must be set before either call works, and each accepted type is kept as a private copy
 * beside its decoded WaveFormat. The type setters, status calls and processing calls share the
 * held sample and the stale-output mark under m_csTransform. With no sample from the host, the
 * boost happens in the input's own buffer; otherwise the bytes are copied into the host's sample
 * first and boosted there.
 */
#include "tarn_transform.h"

#include <climits>
#include <cstring>
#include <iterator>
#include <new>

#include "boost_control.h"
#include "format_attributes.h"
#include "media_type_format.h"
#include "sample_boost.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kStreamId = 0;
constexpr DWORD kStreams = 1;

// The subtypes a host may offer before any type is set, in this order.
const GUID* const kPartialSubtypes[] = {&MFAudioFormat_PCM, &MFAudioFormat_Float};

// The most bytes a sample may hold: the engine counts them in a 32-bit LONG.
constexpr ULONGLONG kMaxSampleBytes = LONG_MAX;

// `format` is filled by the read before IsProcessable judges it, so a false result may still leave
// it written; JudgeTypeCall's callers drop it in that case.
bool IsProcessableType(IMFMediaType* type, WaveFormat* format)
{
    return ReadMediaTypeFormat(type, format) && IsProcessable(*format);
}

// What SetInputType and SetOutputType check first: the stream, the flags,
// and the type (null clears), read into `format`.
HRESULT JudgeTypeCall(DWORD streamId, IMFMediaType* type, DWORD flags, WaveFormat* format)
{
    // A null type passes with `format` untouched, so the caller's zeroed block stays as it was.
    // The flags may hold the test bit and nothing else: 1 passes, 2 or 3 gives E_INVALIDARG.
    if (streamId != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    if ((flags & ~static_cast<DWORD>(MFT_SET_TYPE_TEST_ONLY)) != 0) return E_INVALIDARG;
    if (type != nullptr && !IsProcessableType(type, format)) return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

// The sample's bytes as one buffer (its own when it has one, else one it is
// given in place of several); null when it holds no buffer at all.
HRESULT ContiguousBuffer(IMFSample* sample, ComPtr<IMFMediaBuffer>& buffer)
{
    DWORD count = 0;
    HRESULT hr = sample->GetBufferCount(&count);
    if (FAILED(hr)) return hr;
    // S_OK with `buffer` still null is the empty case, which both callers must test before they
    // lock anything.
    if (count == 0) return S_OK;
    return sample->ConvertToContiguousBuffer(&buffer);
}

// What a host expects to keep from input to output besides the bytes: the
// attributes (the discontinuity flag among them), time, duration, flags.
HRESULT CopySampleProperties(IMFSample* from, IMFSample* to)
{
    // Attributes go first, then the three properties that have their own accessors on a sample and
    // are not carried by CopyAllItems.
    HRESULT hr = from->CopyAllItems(to);
    if (FAILED(hr)) return hr;
    LONGLONG value = 0;
    // A sample without a time or duration makes the getter fail. That is no error here: the
    // property is left out and the copy goes on.
    if (SUCCEEDED(from->GetSampleTime(&value))) {
        hr = to->SetSampleTime(value);
        if (FAILED(hr)) return hr;
    }
    if (SUCCEEDED(from->GetSampleDuration(&value))) {
        hr = to->SetSampleDuration(value);
        if (FAILED(hr)) return hr;
    }
    DWORD flags = 0;
    if (SUCCEEDED(from->GetSampleFlags(&flags))) hr = to->SetSampleFlags(flags);
    return hr;
}

}  // namespace

// Allocates without throwing, since an exception must not cross the COM boundary. `phr` is written
// on failure alone, so a caller has to set it to a success code beforehand.
CUnknown* WINAPI CtarnTransform::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    CtarnTransform* transform = new (std::nothrow) CtarnTransform(pUnk);
    if (transform == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return transform;
}

// Both boosts start equal, so the first sample has no ramp unless SetBoost is called before it.
CtarnTransform::CtarnTransform(LPUNKNOWN pUnk)
    : CUnknown(NAME("Tarn transform"), pUnk), m_fBoost(UNITY_BOOST), m_fPrevBoost(UNITY_BOOST)
{}

CtarnTransform::~CtarnTransform() = default;

// Each interface is a separate base with its own vtable pointer, so the cast decides which address
// the caller gets; a plain `this` would be the wrong one. Both volume interface ids share one
// pointer.
STDMETHODIMP CtarnTransform::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IMFTransform)) return GetInterface(static_cast<IMFTransform*>(this), ppv);
    if (IsEqualIID(riid, IID_IVolumeBoost) || IsEqualIID(riid, IID_IVolumeBoost2))
        return GetInterface(static_cast<IVolumeBoost*>(this), ppv);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Minimum equals maximum in both directions, which tells the host that the stream count is fixed.
// It agrees with AddInputStreams and DeleteInputStream, which are not implemented.
STDMETHODIMP CtarnTransform::GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                             DWORD* outputMaximum)
{
    if (!inputMinimum || !inputMaximum || !outputMinimum || !outputMaximum) return E_POINTER;
    *inputMinimum = *inputMaximum = *outputMinimum = *outputMaximum = kStreams;
    return S_OK;
}

STDMETHODIMP CtarnTransform::GetStreamCount(DWORD* inputStreams, DWORD* outputStreams)
{
    if (!inputStreams || !outputStreams) return E_POINTER;
    *inputStreams = *outputStreams = kStreams;
    return S_OK;
}

// A fixed stream each, numbered from 0: the documented E_NOTIMPL.
STDMETHODIMP CtarnTransform::GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CtarnTransform::GetInputStreamInfo(DWORD streamId, MFT_INPUT_STREAM_INFO* info)
{
    if (info == nullptr) return E_POINTER;
    if (streamId != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    CAutoLock lock(&m_csTransform);
    // The size below comes from the type, so there is no answer before one is set. For 16-bit
    // stereo, blockAlign is 2 * 2 = 4 bytes.
    if (!m_Input) return MF_E_TRANSFORM_TYPE_NOT_SET;
    info->hnsMaxLatency = 0;
    // Processed where it lies: the input sample comes back as the output.
    info->dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_PROCESSES_IN_PLACE;
    // Uncompressed audio: one frame.
    info->cbSize = m_Input.format.blockAlign;
    info->cbMaxLookahead = 0;
    info->cbAlignment = 0;
    return S_OK;
}

// "Can provide" leaves the choice to the host for each call, and ProcessOutput follows it by
// testing whether pSample is null.
STDMETHODIMP CtarnTransform::GetOutputStreamInfo(DWORD streamId, MFT_OUTPUT_STREAM_INFO* info)
{
    if (info == nullptr) return E_POINTER;
    if (streamId != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    CAutoLock lock(&m_csTransform);
    if (!m_Output) return MF_E_TRANSFORM_TYPE_NOT_SET;
    // A host that gives no sample gets the input sample back.
    info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES;
    info->cbSize = m_Output.format.blockAlign;
    info->cbAlignment = 0;
    return S_OK;
}

STDMETHODIMP CtarnTransform::GetAttributes(IMFAttributes** attributes)
{
    if (attributes == nullptr) return E_POINTER;
    *attributes = nullptr;
    CAutoLock lock(&m_csTransform);
    // Made on the first request and then kept: every caller gets a reference to the same store, so
    // what a host sets there is still present at the next call.
    if (!m_pAttributes) {
        ComPtr<IMFAttributes> made;
        HRESULT hr = MFCreateAttributes(&made, 1);
        // The input type may change between samples.
        if (SUCCEEDED(hr)) hr = made->SetUINT32(MFT_SUPPORT_DYNAMIC_FORMAT_CHANGE, TRUE);
        if (FAILED(hr)) return hr;
        // Stored only once it is complete. After a failure the member stays empty and the next
        // call tries again.
        m_pAttributes = made;
    }
    return m_pAttributes.CopyTo(attributes);
}

STDMETHODIMP CtarnTransform::GetInputStreamAttributes(DWORD, IMFAttributes**) { return E_NOTIMPL; }

STDMETHODIMP CtarnTransform::GetOutputStreamAttributes(DWORD, IMFAttributes**) { return E_NOTIMPL; }

STDMETHODIMP CtarnTransform::DeleteInputStream(DWORD) { return E_NOTIMPL; }

STDMETHODIMP CtarnTransform::AddInputStreams(DWORD, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CtarnTransform::GetInputAvailableType(DWORD streamId, DWORD typeIndex, IMFMediaType** type)
{
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    if (streamId != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    CAutoLock lock(&m_csTransform);
    // The output is the input: with an output type, that is the one input.
    if (m_Output) return typeIndex == 0 ? CopyMediaType(m_Output.type.Get(), type) : MF_E_NO_MORE_TYPES;
    // Index 0 gives PCM, 1 gives float, and 2 ends the list. These types hold no rate or channel
    // count, so a host has to complete them before SetInputType accepts one.
    if (typeIndex >= std::size(kPartialSubtypes)) return MF_E_NO_MORE_TYPES;
    return NewPartialMediaType(*kPartialSubtypes[typeIndex], type);
}

STDMETHODIMP CtarnTransform::GetOutputAvailableType(DWORD streamId, DWORD typeIndex, IMFMediaType** type)
{
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    if (streamId != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    CAutoLock lock(&m_csTransform);
    // The output follows the input, so the input type must come first. After a stream change this
    // is where the host finds the new type.
    if (!m_Input) return MF_E_TRANSFORM_TYPE_NOT_SET;
    return typeIndex == 0 ? CopyMediaType(m_Input.type.Get(), type) : MF_E_NO_MORE_TYPES;
}

// The copy is made before either member changes, so a failure leaves the old type and format
// together. A copy also keeps later edits by the host from putting `type` at odds with `format`.
// Clearing makes no copy and cannot fail.
HRESULT CtarnTransform::CurrentType::Take(IMFMediaType* given, const WaveFormat& givenFormat)
{
    ComPtr<IMFMediaType> copy;
    if (given != nullptr) {
        const HRESULT hr = CopyMediaType(given, &copy);
        if (FAILED(hr)) return hr;
    }
    type = copy;
    format = given != nullptr ? givenFormat : WaveFormat{};
    return S_OK;
}

STDMETHODIMP CtarnTransform::SetInputType(DWORD streamId, IMFMediaType* type, DWORD flags)
{
    WaveFormat format{};
    HRESULT hr = JudgeTypeCall(streamId, type, flags, &format);
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_csTransform);
    // A test answers before the held-sample check: it asks whether the type is acceptable, not
    // whether it can be set at this moment.
    if ((flags & MFT_SET_TYPE_TEST_ONLY) != 0) return S_OK;
    // The held sample is in the current type.
    if (m_pSample) return MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING;
    hr = m_Input.Take(type, format);
    if (FAILED(hr)) return hr;
    // Recomputed on each change. With the output at A, setting the input to B marks it stale;
    // going back to A before any output clears the mark, and the host hears of no change.
    m_bOutputTypeStale = m_Input && m_Output && !SameStream(m_Output.format, m_Input.format);
    return S_OK;
}

// The match with the input is checked before the test flag, so a test and a real call agree on it.
// With no input type set, any processable type is taken, and GetInputAvailableType then offers
// that one.
STDMETHODIMP CtarnTransform::SetOutputType(DWORD streamId, IMFMediaType* type, DWORD flags)
{
    WaveFormat format{};
    HRESULT hr = JudgeTypeCall(streamId, type, flags, &format);
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_csTransform);
    // In place: the output can only be what comes in.
    if (type != nullptr && m_Input && !SameStream(format, m_Input.format)) return MF_E_INVALIDMEDIATYPE;
    if ((flags & MFT_SET_TYPE_TEST_ONLY) != 0) return S_OK;
    // A held sample needs an output type to leave by.
    if (type == nullptr && m_pSample) return MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING;
    hr = m_Output.Take(type, format);
    if (FAILED(hr)) return hr;
    // Here the output is cleared, or matches the input, or there is no input to differ from; in
    // none of these cases is a stream change left to report.
    m_bOutputTypeStale = false;
    return S_OK;
}

// Gives out a fresh copy, so the host can edit the result without touching the current type.
STDMETHODIMP CtarnTransform::GetInputCurrentType(DWORD streamId, IMFMediaType** type)
{
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    if (streamId != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    CAutoLock lock(&m_csTransform);
    if (!m_Input) return MF_E_TRANSFORM_TYPE_NOT_SET;
    return CopyMediaType(m_Input.type.Get(), type);
}

STDMETHODIMP CtarnTransform::GetOutputCurrentType(DWORD streamId, IMFMediaType** type)
{
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    if (streamId != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    CAutoLock lock(&m_csTransform);
    if (!m_Output) return MF_E_TRANSFORM_TYPE_NOT_SET;
    return CopyMediaType(m_Output.type.Get(), type);
}

// Accepting data and having output ready are exact opposites, as both follow from the one held
// sample; GetOutputStatus gives the other half.
STDMETHODIMP CtarnTransform::GetInputStatus(DWORD streamId, DWORD* flags)
{
    if (flags == nullptr) return E_POINTER;
    if (streamId != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    CAutoLock lock(&m_csTransform);
    if (!BothTypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *flags = m_pSample ? 0 : MFT_INPUT_STATUS_ACCEPT_DATA;
    return S_OK;
}

STDMETHODIMP CtarnTransform::GetOutputStatus(DWORD* flags)
{
    if (flags == nullptr) return E_POINTER;
    CAutoLock lock(&m_csTransform);
    if (!BothTypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *flags = m_pSample ? MFT_OUTPUT_STATUS_SAMPLE_READY : 0;
    return S_OK;
}

STDMETHODIMP CtarnTransform::SetOutputBounds(LONGLONG, LONGLONG) { return E_NOTIMPL; }

STDMETHODIMP CtarnTransform::ProcessEvent(DWORD, IMFMediaEvent*) { return E_NOTIMPL; }

STDMETHODIMP CtarnTransform::ProcessMessage(MFT_MESSAGE_TYPE type, ULONG_PTR)
{
    // Switched on as a number because two of the cases are ULONG constants from mf_platform.h, not
    // enumerators.
    const ULONG message = static_cast<ULONG>(type);
    switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH: {
        // The ramp carries on: the next sample starts where the last one ended.
        CAutoLock lock(&m_csTransform);
        // Drops the sample without processing it. The types, a pending stream change and
        // m_fPrevBoost all survive the flush.
        m_pSample.Reset();
        return S_OK;
    }
    case MFT_MESSAGE_COMMAND_DRAIN:
        // Nothing is kept back: a held sample is already whole output.
        return S_OK;
    case MFT_MESSAGE_SET_D3D_MANAGER:
        // Audio has no Direct3D surfaces.
        return E_NOTIMPL;
    case MFT_MESSAGE_COMMAND_TICK_VALUE:
        return S_OK;
    case MFT_MESSAGE_COMMAND_MARKER:
    case MFT_MESSAGE_DROP_SAMPLES_VALUE:
        // Commands of asynchronous and of video transforms.
        return E_NOTIMPL;
    default:
        // Streaming starts and ends, stream starts and ends, resources:
        // nothing to prepare or to let go.
        return (message & MFT_MESSAGE_NOTIFY_BIT) != 0 ? S_OK : E_NOTIMPL;
    }
}

// Checks and stores; no byte is touched until ProcessOutput. A second sample is refused until the
// first has left or been flushed.
STDMETHODIMP CtarnTransform::ProcessInput(DWORD streamId, IMFSample* sample, DWORD flags)
{
    if (sample == nullptr) return E_POINTER;
    if (streamId != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    if (flags != 0) return E_INVALIDARG;
    CAutoLock lock(&m_csTransform);
    if (!BothTypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (m_pSample) return MF_E_NOTACCEPTING;
    DWORD length = 0;
    const HRESULT hr = sample->GetTotalLength(&length);
    if (FAILED(hr)) return hr;
    // The total covers all the sample's buffers and is unsigned: 0x7FFFFFFF bytes pass, 0x80000000
    // would turn negative as a LONG and is refused.
    if (length > kMaxSampleBytes) return E_INVALIDARG;
    // Takes a reference, not a copy, so the host should leave the sample's bytes alone until it
    // comes out.
    m_pSample = sample;
    return S_OK;
}

STDMETHODIMP CtarnTransform::ProcessOutput(DWORD flags, DWORD outputCount, MFT_OUTPUT_DATA_BUFFER* outputs,
                                           DWORD* status)
{
    if (outputs == nullptr || status == nullptr) return E_POINTER;
    *status = 0;
    if (outputCount != kStreams) return E_INVALIDARG;
    if ((flags & ~static_cast<DWORD>(MFT_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER)) != 0) return E_INVALIDARG;
    MFT_OUTPUT_DATA_BUFFER& output = outputs[0];
    if (output.dwStreamID != kStreamId) return MF_E_INVALIDSTREAMNUMBER;
    output.dwStatus = 0;

    CAutoLock lock(&m_csTransform);
    // This is also the answer after a stream change has been reported, until the host sets the
    // output type. The sample stays held meanwhile and comes out on the next call after that.
    if (!BothTypesSet()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (!m_pSample) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    // Tested before any boosting, so the sample is still unprocessed when the host returns for it.
    if (m_bOutputTypeStale) {
        // The held sample is in the new input type: the host must take the
        // output type again (GetOutputAvailableType gives it).
        m_Output.Take(nullptr, WaveFormat{});
        m_bOutputTypeStale = false;
        output.dwStatus = MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE;
        return MF_E_TRANSFORM_STREAM_CHANGE;
    }

    if (output.pSample == nullptr) {
        const HRESULT hr = BoostHeldInPlace();
        if (FAILED(hr)) return hr;
        // The held reference goes to the host.
        output.pSample = m_pSample.Detach();
        return S_OK;
    }
    const HRESULT hr = BoostHeldInto(output.pSample);
    if (FAILED(hr)) return hr;
    // Released only after the copy succeeded. On failure above, the sample stays held and
    // ProcessInput keeps refusing new ones.
    m_pSample.Reset();
    return S_OK;
}

HRESULT CtarnTransform::BoostHeldInPlace()
{
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = ContiguousBuffer(m_pSample.Get(), buffer);
    if (FAILED(hr)) return hr;
    if (!buffer) {
        // An empty sample still goes through BoostBlock, so m_fPrevBoost catches up with m_fBoost
        // as it would for a full one.
        BoostBlock(nullptr, 0);
        return S_OK;
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    hr = buffer->Lock(&data, nullptr, &length);
    if (FAILED(hr)) return hr;
    BoostBlock(data, length);
    buffer->Unlock();
    return S_OK;
}

// Copies first and boosts the copy, so the held sample's own bytes are not changed by the boost.
// Every path that locked a buffer has to unlock it before returning.
HRESULT CtarnTransform::BoostHeldInto(IMFSample* output)
{
    ComPtr<IMFMediaBuffer> source;
    HRESULT hr = ContiguousBuffer(m_pSample.Get(), source);
    if (FAILED(hr)) return hr;
    ComPtr<IMFMediaBuffer> destination;
    hr = ContiguousBuffer(output, destination);
    if (FAILED(hr)) return hr;

    BYTE* from = nullptr;
    DWORD length = 0;
    if (source) {
        hr = source->Lock(&from, nullptr, &length);
        if (FAILED(hr)) return hr;
    }
    if (!destination) {
        // With no buffer to write to, only an empty input can succeed: 0 bytes pass on just the
        // properties, while 1 byte or more needs a buffer.
        if (source) source->Unlock();
        if (length != 0) return MF_E_BUFFERTOOSMALL;
        BoostBlock(nullptr, 0);
        return CopySampleProperties(m_pSample.Get(), output);
    }
    BYTE* to = nullptr;
    DWORD capacity = 0;
    // Asks for the capacity, not the current length, because a fresh output buffer usually has
    // length 0.
    hr = destination->Lock(&to, &capacity, nullptr);
    if (SUCCEEDED(hr) && capacity < length) {
        // Nothing is processed: the sample stays held for a larger buffer.
        destination->Unlock();
        hr = MF_E_BUFFERTOOSMALL;
    }
    if (FAILED(hr)) {
        if (source) source->Unlock();
        return hr;
    }
    // An input without buffers leaves `from` null, and memcpy must not be given a null pointer
    // even for 0 bytes.
    if (length != 0) std::memcpy(to, from, length);
    if (source) source->Unlock();
    BoostBlock(to, length);
    destination->Unlock();
    // The lock and the copy leave the buffer's length as the host set it; without this, readers
    // would not see the bytes written.
    hr = destination->SetCurrentLength(length);
    if (FAILED(hr)) return hr;
    return CopySampleProperties(m_pSample.Get(), output);
}

// Runs with m_csTransform already held by ProcessOutput, which keeps m_Input.format steady and
// respects the lock order. Reading the boost and storing it as the previous one under a single
// lock keeps the ramp unbroken: with 1.0 before and 2.0 set, this sample goes from 1.0 to 2.0 and
// the next starts at 2.0.
void CtarnTransform::BoostBlock(BYTE* block, DWORD length)
{
    CAutoLock lock(&m_csVolume);
    BoostMediaSample(m_VolumeAdjustment, m_Input.format, block, length, m_fPrevBoost, m_fBoost);
    m_fPrevBoost = m_fBoost;
}

STDMETHODIMP CtarnTransform::GetPages(CAUUID* pPages) { return ListBoostPage(pPages); }
