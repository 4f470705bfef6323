/*
 * Drives the filter by hand from connection to teardown: it finds the two pins, connects the input
 * before the output and pushes the caller's bytes through as samples. Streaming needs both
 * connections; it pauses the filter itself and leaves it paused until Finish stops it. MakeReady
 * derives the media type from a wave description and sets the boost before any sample flows.
 */
#include "direct_chain.h"

#include <gtest/gtest.h>

using tarn::test::WavEncoding;
using tarn::test::WavSpec;

DirectChain::DirectChain()
{
    if (filter == nullptr) return;
    EXPECT_EQ(filter->FindPin(L"Input", &input), S_OK);
    EXPECT_EQ(filter->FindPin(L"Output", &output), S_OK);
}

HRESULT DirectChain::Connect(const TestMediaType& type)
{
    const HRESULT hr = ConnectInput(type);
    return FAILED(hr) ? hr : ConnectOutput(type);
}

HRESULT DirectChain::Stream(const std::vector<uint8_t>& data, const std::vector<size_t>& sizes)
{
    HRESULT hr = filter->Pause();
    if (FAILED(hr)) return hr;
    size_t offset = 0;
    for (size_t size : sizes) {
        hr = upstream.Deliver(data.data() + offset, static_cast<long>(size));
        if (FAILED(hr)) return hr;
        offset += size;
    }
    return upstream.DeliverEndOfStream();
}

void DirectChain::Finish()
{
    // Runs a second time from the destructor after a test has called it, and also when no filter
    // was created.
    if (filter == nullptr) return;
    // Stopping comes first because pins refuse to disconnect while their filter is not stopped.
    filter->Stop();
    upstream.DisconnectAll();
    collector.DisconnectAll();
}

ComPtr<IVolumeBoost> DirectChain::Control()
{
    ComPtr<IVolumeBoost> boost;
    EXPECT_EQ(filter.As(&boost), S_OK);
    return boost;
}

TestMediaType TypeOf(const WavSpec& wavSpec)
{
    switch (wavSpec.encoding) {
    case WavEncoding::Float:
        return TestMediaType(IeeeFloat(wavSpec.channels, wavSpec.sampleRate));
    case WavEncoding::ExtensibleFloat:
        return TestMediaType(Extensible(wavSpec.channels, 32, MEDIASUBTYPE_IEEE_FLOAT, wavSpec.sampleRate));
    case WavEncoding::ExtensiblePcm:
        return TestMediaType(Extensible(wavSpec.channels, wavSpec.bitsPerSample, MEDIASUBTYPE_PCM, wavSpec.sampleRate));
    case WavEncoding::Pcm:
        break;
    }
    return TestMediaType(Pcm(wavSpec.channels, wavSpec.bitsPerSample, wavSpec.sampleRate));
}

void MakeReady(DirectChain& chain, const WavSpec& wavSpec, float boost)
{
    ASSERT_NE(chain.filter, nullptr);
    ASSERT_EQ(chain.Connect(TypeOf(wavSpec)), S_OK);
    ASSERT_EQ(chain.Control()->SetBoost(boost), S_OK);
}
