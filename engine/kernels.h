#pragma once

// The engine's inner loops over whole runs of samples, in a plain form and in
// forms for the machine's vector instruction sets. Every form gives the plain
// one's results bit for bit, for every input: the vector forms only run the
// same operations on several samples at once. One form is chosen, once, from
// what the processor offers.

#include <cmath>
#include <cstdint>

namespace kernels {

// Magnitudes the integer limiter holds its samples to: one below full scale.
inline constexpr std::int32_t kIntCeiling = 32766;
inline constexpr float kFloatCeiling = 1.0f;
// Float magnitudes beyond this (and infinities, and NaN) are out of bounds for
// the float limiter's arithmetic.
inline constexpr float kFloatLevelLimit = 1.0e18f;

// What the float limiter writes for a value that is no number it can judge:
// an infinity, beyond every finite sample, as the ceiling with its sign; NaN,
// which has neither size nor sign, as silence.
inline float NonFiniteStandIn(float x)
{
    if (std::isnan(x)) return 0.0f;
    return std::signbit(x) ? -kFloatCeiling : kFloatCeiling;
}

// |sample| <= 2^15 times a Q11 gain of at most this fits 32 bits.
inline constexpr std::int32_t kNarrowGainLimit = (1 << 16) - 1;

// A scan's running result: samples whose magnitude is over the ceiling, and
// the largest magnitude seen (at least the ceiling) rounded to single
// precision, as the limiter uses it. Rounding never reverses the order of two
// magnitudes, so the largest of the rounded magnitudes is the rounded largest
// one, and the ceiling (exact in float) splits rounded magnitudes as it
// splits the integers.
struct IntScan {
    std::int32_t over;
    float peak;
};

struct FloatScan {
    std::int32_t over;
    float peak;
    bool unbounded;  // a sample beyond kFloatLevelLimit, infinite or NaN
};

struct Table {
    // Interleaved 16-bit or 8-bit samples of `channels` channels times a Q11
    // gain within +-kNarrowGainLimit, at 16-bit scale, into one plane per
    // channel: (sample x gain) >> 11 (16-bit) or >> 3 (8-bit, unsigned
    // around 128).
    void (*gather16)(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
                     std::int32_t gain);
    void (*gather8)(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
                    std::int32_t gain);
    // Planes back to interleaved samples: the low 16 bits, or the high byte of
    // them plus 128.
    void (*scatter16)(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t frames);
    void (*scatter8)(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t frames);
    // Interleaved floats: 0.0 + sample x gain into the planes (the sum turns a
    // product of -0.0 into +0.0), and the planes back, bit for bit.
    void (*gatherFloat)(const std::uint8_t* src, float* const* work, std::int32_t channels, std::int32_t frames,
                        float gain);
    void (*scatterFloat)(std::uint8_t* dst, const float* const* work, std::int32_t channels, std::int32_t frames);
    // The limiter's peak scans over one run, added to `scan`.
    void (*scanInt)(const std::int32_t* x, std::int32_t count, IntScan* scan);
    void (*scanFloat)(const float* x, std::int32_t count, FloatScan* scan);
    // The limiter's curve a -> (a x k) / ((a x d) + 1) over the magnitudes of
    // one run, with each sample's sign, held at the ceiling; integer results
    // are truncated toward zero.
    void (*curveInt)(std::int32_t* x, std::int32_t count, float k, float d);
    void (*curveFloat)(float* x, std::int32_t count, float k, float d);
};

enum class Variant { kScalar, kSse2, kAvx2 };
inline constexpr Variant kVariants[] = {Variant::kScalar, Variant::kSse2, Variant::kAvx2};

const char* Name(Variant variant);
// Whether this build has the variant and this processor can run it.
bool Available(Variant variant);
// The variant's table; only for an available variant.
const Table& Of(Variant variant);
// The table the engine runs: the widest available variant, chosen at first use.
const Table& Active();

// Tests run the engine on one variant while this lives. Not thread-safe; for
// single-threaded tests and benchmarks.
class ScopedVariant {
public:
    explicit ScopedVariant(Variant variant);
    ~ScopedVariant();
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

private:
    const Table* m_previous;
};

// The per-variant tables, each in its own file.
const Table& ScalarTable();
#if defined(__x86_64__) || defined(__i386__)
const Table& Sse2Table();
const Table& Avx2Table();
#endif

}  // namespace kernels
