// A transform standing in for another in a topology, passing every call on
// and keeping what the session asked of it: the messages in order, and each
// input sample's bytes. What the session did can then be checked beside what
// reached the sink.
//
//   ComPtr<WatchedTransform> watched;
//   *watched.ReleaseAndGetAddressOf() = new WatchedTransform(tarn.Get());
//   BuildTopology(source, watched.Get(), ...);
//   watched->Messages(), watched->Inputs()
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <wrl/client.h>

#include "mf_platform.h"

namespace tarn::test {

class WatchedTransform : public IMFTransform {
public:
    explicit WatchedTransform(IMFTransform* inner);

    std::vector<MFT_MESSAGE_TYPE> Messages() const;
    // The bytes of every sample ProcessInput took, in order.
    std::vector<std::vector<uint8_t>> Inputs() const;
    bool Received(MFT_MESSAGE_TYPE message) const;
    void Clear();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetStreamLimits(DWORD* inMin, DWORD* inMax, DWORD* outMin, DWORD* outMax) override;
    STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override;
    STDMETHODIMP GetStreamIDs(DWORD inSize, DWORD* inIds, DWORD outSize, DWORD* outIds) override;
    STDMETHODIMP GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info) override;
    STDMETHODIMP GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info) override;
    STDMETHODIMP GetAttributes(IMFAttributes** attributes) override;
    STDMETHODIMP GetInputStreamAttributes(DWORD id, IMFAttributes** attributes) override;
    STDMETHODIMP GetOutputStreamAttributes(DWORD id, IMFAttributes** attributes) override;
    STDMETHODIMP DeleteInputStream(DWORD id) override;
    STDMETHODIMP AddInputStreams(DWORD count, DWORD* ids) override;
    STDMETHODIMP GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP SetInputType(DWORD id, IMFMediaType* type, DWORD flags) override;
    STDMETHODIMP SetOutputType(DWORD id, IMFMediaType* type, DWORD flags) override;
    STDMETHODIMP GetInputCurrentType(DWORD id, IMFMediaType** type) override;
    STDMETHODIMP GetOutputCurrentType(DWORD id, IMFMediaType** type) override;
    STDMETHODIMP GetInputStatus(DWORD id, DWORD* flags) override;
    STDMETHODIMP GetOutputStatus(DWORD* flags) override;
    STDMETHODIMP SetOutputBounds(LONGLONG lower, LONGLONG upper) override;
    STDMETHODIMP ProcessEvent(DWORD id, IMFMediaEvent* event) override;
    STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
    STDMETHODIMP ProcessInput(DWORD id, IMFSample* sample, DWORD flags) override;
    STDMETHODIMP ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;

private:
    virtual ~WatchedTransform() = default;

    LONG m_refs = 1;
    Microsoft::WRL::ComPtr<IMFTransform> m_inner;
    mutable std::mutex m_lock;
    std::vector<MFT_MESSAGE_TYPE> m_messages;
    std::vector<std::vector<uint8_t>> m_inputs;
};

}  // namespace tarn::test
