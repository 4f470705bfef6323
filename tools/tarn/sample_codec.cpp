/*
 * Converts blocks of interleaved samples between libsndfile and the engine's byte layout. Each
 * SampleCodec constant pairs a read with a write function, and the lookup functions at the end
 * return a pointer to one of these constants, or null. A codec either passes the bytes straight
 * through or goes by way of the caller's CodecScratch, whose vectors are resized on each call.
 * Integer samples can also travel as floats, or stay as stored with a separate conversion for the
 * engine's view of them.
 */
#include "sample_codec.h"

#include <cmath>
#include <cstring>

#include "fixed_point.h"

namespace {

// The direct codecs reinterpret engine bytes as these types, and the shifts below count on their
// widths.
static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(float) == 4);

constexpr int kShortToByteShift = 8;  // libsndfile carries 8-bit samples in a short's high byte
constexpr int kIntTo24Shift = 8;      // and 24-bit samples in an int's high three bytes

std::size_t SampleCount(sf_count_t frames, int channels)
{
    return static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
}

// 16-bit and float samples are the engine's bytes already (little-endian host).
template <class T, sf_count_t (*Read)(SNDFILE*, T*, sf_count_t)>
sf_count_t ReadDirect(SNDFILE* file, std::uint8_t* engine, sf_count_t frames, int, CodecScratch&)
{
    // The engine buffer must be aligned for T and have room for `frames` times the channel count
    // of samples.
    return Read(file, reinterpret_cast<T*>(engine), frames);
}

template <class T, sf_count_t (*Write)(SNDFILE*, const T*, sf_count_t)>
sf_count_t WriteDirect(SNDFILE* file, const std::uint8_t* engine, sf_count_t frames, int, CodecScratch&)
{
    return Write(file, reinterpret_cast<const T*>(engine), frames);
}

sf_count_t ReadEightBit(SNDFILE* file, std::uint8_t* engine, sf_count_t frames, int channels, CodecScratch& scratch)
{
    scratch.shorts.resize(SampleCount(frames, channels));
    const sf_count_t read = sf_readf_short(file, scratch.shorts.data(), frames);
    // Counted from the frames really read: at the end of the file that may be fewer than asked
    // for, and the rest of the scratch holds no new samples.
    const std::size_t n = SampleCount(read, channels);
    // The shift brings -32768..32767 down to -128..127, and adding the silence level makes it
    // unsigned.
    for (std::size_t i = 0; i < n; ++i)
        engine[i] = static_cast<std::uint8_t>((scratch.shorts[i] >> kShortToByteShift) + fixed_point::kEightBitSilence);
    return read;
}

sf_count_t WriteEightBit(SNDFILE* file, const std::uint8_t* engine, sf_count_t frames, int channels,
                         CodecScratch& scratch)
{
    const std::size_t n = SampleCount(frames, channels);
    scratch.shorts.resize(n);
    // Multiplies because shifting a negative value left is undefined before C++20.
    for (std::size_t i = 0; i < n; ++i)
        scratch.shorts[i] = static_cast<short>(fixed_point::FromEightBit(engine[i]) * (1 << kShortToByteShift));
    return sf_writef_short(file, scratch.shorts.data(), frames);
}

sf_count_t Read24(SNDFILE* file, std::uint8_t* engine, sf_count_t frames, int channels, CodecScratch& scratch)
{
    scratch.ints.resize(SampleCount(frames, channels));
    const sf_count_t read = sf_readf_int(file, scratch.ints.data(), frames);
    const std::size_t n = SampleCount(read, channels);
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so that the shifts bring in zeros. The low byte goes first: 0x12345600 is
        // stored as 56 34 12.
        const auto u = static_cast<std::uint32_t>(scratch.ints[i]);
        engine[3 * i] = static_cast<std::uint8_t>(u >> kIntTo24Shift);
        engine[3 * i + 1] = static_cast<std::uint8_t>(u >> (kIntTo24Shift + 8));
        engine[3 * i + 2] = static_cast<std::uint8_t>(u >> (kIntTo24Shift + 16));
    }
    return read;
}

sf_count_t Write24(SNDFILE* file, const std::uint8_t* engine, sf_count_t frames, int channels, CodecScratch& scratch)
{
    const std::size_t n = SampleCount(frames, channels);
    scratch.ints.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The reverse of Read24: 56 34 12 becomes 0x12345600, with the low byte zero. Widening
        // each byte to 32 unsigned bits first keeps the top shift from overflowing a signed int.
        const std::uint32_t u = (std::uint32_t{engine[3 * i]} << kIntTo24Shift) |
                                (std::uint32_t{engine[3 * i + 1]} << (kIntTo24Shift + 8)) |
                                (std::uint32_t{engine[3 * i + 2]} << (kIntTo24Shift + 16));
        scratch.ints[i] = static_cast<int>(u);
    }
    return sf_writef_int(file, scratch.ints.data(), frames);
}

// libsndfile's int scale: full scale is 2^31 whatever the file's width.
constexpr double kIntFullScale = 2147483648.0;
// A power of two, so the multiplication is exact and only the int's conversion to float can round.
constexpr float kIntToFloat = static_cast<float>(1.0 / kIntFullScale);

// -2^31 becomes -1.0 and 2^30 becomes 0.5. The largest int, 2^31 - 1, rounds up to exactly 1.0,
// which FloatToInt clamps back to the top value.
void IntsToFloats(const int* ints, float* floats, std::size_t samples)
{
    for (std::size_t i = 0; i < samples; ++i) floats[i] = static_cast<float>(ints[i]) * kIntToFloat;
}

sf_count_t ReadIntAsFloat(SNDFILE* file, std::uint8_t* engine, sf_count_t frames, int channels, CodecScratch& scratch)
{
    scratch.ints.resize(SampleCount(frames, channels));
    const sf_count_t read = sf_readf_int(file, scratch.ints.data(), frames);
    IntsToFloats(scratch.ints.data(), reinterpret_cast<float*>(engine), SampleCount(read, channels));
    return read;
}

// `samples` counts single samples over all channels, not frames.
void StoredIntsToFloats(const std::uint8_t* stored, std::uint8_t* engine, std::size_t samples)
{
    IntsToFloats(reinterpret_cast<const int*>(stored), reinterpret_cast<float*>(engine), samples);
}

// Adding and taking away 1.5 x 2^52 rounds a double of magnitude below 2^51
// to an integer, to nearest with ties to even, as the FPU's default mode
// does, without a call per sample.
constexpr double kRoundingShift = 6755399441055744.0;

// Scales to the format's own integer range, clamps, rounds there, then moves the result to the
// high bits of an int. With 24 bits, 0.5 becomes 4194304 and then, times 256, 1073741824.
template <int Bits>
int FloatToInt(float value)
{
    constexpr double kTop = static_cast<double>(std::int64_t{1} << (Bits - 1));
    constexpr double kToHighBits = static_cast<double>(std::int64_t{1} << (32 - Bits));
    // NaN would pass both comparisons of the clamp, and converting it to an integer is undefined.
    if (std::isnan(value)) return 0;
    // A double holds this product exactly, so the sample is rounded only once, below.
    double v = static_cast<double>(value) * kTop;
    // The range's ends are whole numbers: clamping first rounds the same.
    v = v < -kTop ? -kTop : v > kTop - 1.0 ? kTop - 1.0 : v;
    // 2.5 gives 2 and 3.5 gives 4. This relies on strict floating-point evaluation: options such
    // as -ffast-math let the compiler cancel the two steps.
    const double rounded = (v + kRoundingShift) - kRoundingShift;
    // The clamp keeps the product within an int: for 24 bits it runs from -2^31 to 2^31 - 256.
    return static_cast<int>(static_cast<std::int64_t>(rounded * kToHighBits));
}

template <int Bits>
sf_count_t WriteFloatAsInt(SNDFILE* file, const std::uint8_t* engine, sf_count_t frames, int channels,
                           CodecScratch& scratch)
{
    const std::size_t n = SampleCount(frames, channels);
    scratch.ints.resize(n);
    const auto* in = reinterpret_cast<const float*>(engine);
    for (std::size_t i = 0; i < n; ++i) scratch.ints[i] = FloatToInt<Bits>(in[i]);
    return sf_writef_int(file, scratch.ints.data(), frames);
}

constexpr SampleCodec kEightBit{SampleEncoding::Unsigned8, ReadEightBit, WriteEightBit};
constexpr SampleCodec kSixteenBit{SampleEncoding::Signed16, ReadDirect<short, sf_readf_short>,
                                  WriteDirect<short, sf_writef_short>};
constexpr SampleCodec kTwentyFourBit{SampleEncoding::Signed24, Read24, Write24};
constexpr SampleCodec kFloat{SampleEncoding::Float32, ReadDirect<float, sf_readf_float>,
                             WriteDirect<float, sf_writef_float>};

constexpr SampleCodec kTwentyFourBitAsFloat{SampleEncoding::Float32, ReadIntAsFloat, WriteFloatAsInt<24>, 24};
constexpr SampleCodec kThirtyTwoBitAsFloat{SampleEncoding::Float32, ReadIntAsFloat, WriteFloatAsInt<32>, 32};
// Float32: the engine's samples are 4 bytes, as the stored ints are.
constexpr SampleCodec kThirtyTwoBitUnchanged{
    SampleEncoding::Float32, ReadDirect<int, sf_readf_int>, WriteDirect<int, sf_writef_int>, 0, StoredIntsToFloats, 32};

}  // namespace

// Any `bits` other than 24 is treated as 32.
int FloatToIntSample(float value, int bits) { return bits == 24 ? FloatToInt<24>(value) : FloatToInt<32>(value); }

const SampleCodec* FloatPathCodecFor(int subtype)
{
    // The mask drops container and byte order, so a complete libsndfile format value works as well
    // as a bare subtype.
    switch (subtype & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
        return &kTwentyFourBitAsFloat;
    case SF_FORMAT_PCM_32:
        return &kThirtyTwoBitAsFloat;
    default:
        return nullptr;
    }
}

const SampleCodec* UnchangedCodecFor(int subtype)
{
    return (subtype & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32 ? &kThirtyTwoBitUnchanged : nullptr;
}

const SampleCodec* CodecFor(int subtype)
{
    switch (subtype & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    // Signed and unsigned files share a codec, since libsndfile delivers both as signed shorts.
    case SF_FORMAT_PCM_S8:
        return &kEightBit;
    case SF_FORMAT_PCM_16:
        return &kSixteenBit;
    case SF_FORMAT_PCM_24:
        return &kTwentyFourBit;
    case SF_FORMAT_FLOAT:
        return &kFloat;
    // 32-bit integers end here too; FloatPathCodecFor and UnchangedCodecFor handle them.
    default:
        return nullptr;
    }
}

bool StoresEngineBytes(SNDFILE* file, int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
        break;
    default:
        return false;  // compressed, or a layout of its own
    }
    // Signed 8-bit is left out because the engine's 8-bit samples are unsigned and the raw bytes
    // would differ.
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_FLOAT:
        break;
    default:
        return false;
    }
    // Asks the open file itself, as the same container can hold either byte order; samples that
    // need swapping must go through a codec.
    return sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_FALSE;
}
