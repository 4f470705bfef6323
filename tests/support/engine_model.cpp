/*
 * Computes the expected bytes of a stream by running its samples through a private gain engine.
 * Stream cuts the data by the given sizes and passes each piece to Process, which changes it in
 * place using the current format. The engine lives as long as the model, so one model should serve
 * one stream, in order.
 */
#include "engine_model.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

WAVEFORMATEX FormatOf(const tarn::test::WavSpec& wavSpec)
{
    const std::vector<uint8_t> chunk = tarn::test::MakeFormatChunk(wavSpec);
    WAVEFORMATEX format{};
    std::memcpy(&format, chunk.data(), std::min(chunk.size(), sizeof format));
    return format;
}

}  // namespace

EngineModel::EngineModel(const WAVEFORMATEX& format, float boost) : m_format(format), m_boost(boost), m_prevBoost(boost)
{}

void EngineModel::Process(uint8_t* sample, size_t length)
{
    // Integer division drops an incomplete last frame; nBlockAlign must not be zero.
    const auto frames = static_cast<std::int32_t>(length / m_format.nBlockAlign);
    m_engine.BoostInPlace(sample, static_cast<std::int32_t>(m_format.nSamplesPerSec), m_format.nChannels,
                          m_format.wBitsPerSample, frames, m_prevBoost, m_boost);
    m_prevBoost = m_boost;
}

EngineModel::EngineModel(const tarn::test::WavSpec& wavSpec, float boost) : EngineModel(FormatOf(wavSpec), boost) {}

void EngineModel::SetFormat(const tarn::test::WavSpec& wavSpec) { m_format = FormatOf(wavSpec); }

std::vector<uint8_t> EngineModel::Stream(std::vector<uint8_t> data, const std::vector<size_t>& sizes)
{
    size_t offset = 0;
    for (size_t size : sizes) {
        // A size that overruns the data ends the loop, leaving the remaining bytes unprocessed.
        if (offset + size > data.size()) break;
        Process(data.data() + offset, size);
        offset += size;
    }
    return data;
}

size_t Total(const std::vector<size_t>& sizes) { return std::accumulate(sizes.begin(), sizes.end(), size_t{0}); }
