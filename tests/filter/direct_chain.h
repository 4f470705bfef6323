#pragma once

// The filter between hand-made pins, outside any graph manager unless a test
// adds it to one: upstream pin -> filter -> collecting pin.

#include <vector>

#include "media_types.h"
#include "tarn_module.h"
#include "test_pins.h"
#include "wav_writer.h"

constexpr long kBufferBytes = 1 << 17;  // the largest sample the tests deliver, and more

// The pins outlive the filter, so they are declared first; the chain stops
// and disconnects before either goes.
struct DirectChain {
    UpstreamPin upstream;
    CollectingPin collector;
    ComPtr<IBaseFilter> filter = NewTarnFilter();
    ComPtr<IPin> input;
    ComPtr<IPin> output;

    DirectChain();
    ~DirectChain() { Finish(); }
    DirectChain(const DirectChain&) = delete;
    DirectChain& operator=(const DirectChain&) = delete;

    HRESULT ConnectInput(const TestMediaType& type) { return upstream.ConnectTo(input.Get(), type, kBufferBytes); }
    HRESULT ConnectOutput(const TestMediaType& type) { return output->Connect(&collector, type.get()); }
    HRESULT Connect(const TestMediaType& type);

    // Streams each piece of `data` as one sample, then the end of the stream.
    HRESULT Stream(const std::vector<uint8_t>& data, const std::vector<size_t>& sizes);
    void Finish();
    ComPtr<IVolumeBoost> Control();
};

// The media type a file of this wavSpec is streamed in.
TestMediaType TypeOf(const tarn::test::WavSpec& wavSpec);

// Connects the chain with the type of `wavSpec` and sets its filter's boost.
void MakeReady(DirectChain& chain, const tarn::test::WavSpec& wavSpec, float boost);
