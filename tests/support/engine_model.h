#pragma once

// What the filter should make of a stream, computed in the test itself: a
// gain engine of its own fed the same media samples, in the same order and
// with the same sizes, the way the filter feeds its engine (configured from
// the input format for every sample, the sample as its only source, mixed in
// place, the boost constant since it was set before the stream).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform.h"
#include "volume.h"
#include "wav_writer.h"

class EngineModel {
public:
    EngineModel(const WAVEFORMATEX& format, float boost);
    // The format a file of this wavSpec is streamed in.
    EngineModel(const tarn::test::WavSpec& wavSpec, float boost);

    // The format of the samples from the next one on, as a stream whose
    // samples bring a new type goes on in it.
    void SetFormat(const tarn::test::WavSpec& wavSpec);
    // The next sample's bytes as the filter delivers them.
    void Process(uint8_t* sample, size_t length);
    // A whole stream cut into samples of the given sizes.
    std::vector<uint8_t> Stream(std::vector<uint8_t> data, const std::vector<size_t>& sizes);

private:
    WAVEFORMATEX m_format;
    float m_boost;
    float m_prevBoost;
    VolumeAdjustment m_engine;
};

// The bytes of samples of these sizes, added up.
size_t Total(const std::vector<size_t>& sizes);
