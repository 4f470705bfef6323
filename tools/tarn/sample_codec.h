#pragma once

// Moves samples between libsndfile and the engine's encodings without
// changing any value: each libsndfile sample format that maps onto an engine
// encoding is read and written through the libsndfile conversion that is
// exact for it (8-bit <-> short, 16-bit <-> short, 24-bit <-> int, float).

#include <sndfile.h>

#include <cstdint>
#include <vector>

#include "stream_format.h"

struct CodecScratch {
    std::vector<short> shorts;
    std::vector<int> ints;
};

struct SampleCodec {
    SampleEncoding encoding;
    // Up to `frames` frames into engine bytes; returns the frames read.
    sf_count_t (*read)(SNDFILE* file, std::uint8_t* engine, sf_count_t frames, int channels, CodecScratch& scratch);
    // `frames` frames from engine bytes; returns the frames written.
    sf_count_t (*write)(SNDFILE* file, const std::uint8_t* engine, sf_count_t frames, int channels,
                        CodecScratch& scratch);
    // The float path's integer samples (24 or 32 bits) the engine sees as
    // floats; 0 when the engine's bytes are the samples' own.
    int integerBits = 0;
    // Integer samples kept as stored and written back as they were read
    // (`storedBits` bits, in 32-bit slots): the engine and the statistics
    // see `toEngine`'s floats of them. Null for every other codec.
    void (*toEngine)(const std::uint8_t* stored, std::uint8_t* engine, std::size_t samples) = nullptr;
    int storedBits = 0;
};

// The codec for a libsndfile subtype (SF_FORMAT_SUBMASK bits), or null when
// the engine has no encoding that holds its samples exactly.
const SampleCodec* CodecFor(int subtype);

// The float path for 24-bit and 32-bit integer samples, or null for any
// other subtype. A sample of libsndfile's int scale v becomes v / 2^31 as a
// float: exact for 24-bit samples; a 32-bit sample is rounded to float's 24
// significant bits (exact for those that have no more). Floats go back by
// FloatToIntSample.
const SampleCodec* FloatPathCodecFor(int subtype);

// 32-bit integer samples as they are stored, for a boost of exactly 1: the
// engine then passes every sample through unchanged, and the float path
// would round away their low bits. Null for any other subtype; 24-bit
// samples survive the float path exactly.
const SampleCodec* UnchangedCodecFor(int subtype);

// A float of full scale 1.0 as a `bits`-bit integer sample (24 or 32) at
// libsndfile's int scale: rounded to nearest (ties to even), clamped to the
// format's range; NaN gives 0.
int FloatToIntSample(float value, int bits);

// Whether an open file (of libsndfile's `format`) stores its samples as the
// engine's bytes: uncompressed, little-endian, 8-bit unsigned, 16-bit, packed
// 24-bit or float. Such samples move with sf_read_raw and sf_write_raw, with
// no conversion and no copy.
bool StoresEngineBytes(SNDFILE* file, int format);
