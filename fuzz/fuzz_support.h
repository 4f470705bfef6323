#pragma once

// What the fuzzers share: heap blocks of exactly the size a contract names,
// so that the address sanitizer reports the first byte read or written past
// one; values drawn from the input, from a table of awkward ones or raw; and
// a check that stops the run with its reason.

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace fuzz {

// Stops the run, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? void(0) : ::fuzz::Fail(#condition, __FILE__, __LINE__))

// A heap block of exactly `size` bytes; its address is never null, even for
// a size of 0, so an engine that touches an empty block is caught too.
class ExactBuffer {
public:
    ExactBuffer() : ExactBuffer(0) {}
    explicit ExactBuffer(std::size_t size) : bytes_(new std::uint8_t[size]), size_(size) {}

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

    std::vector<std::uint8_t> Copy() const { return {data(), data() + size_}; }
    bool Equals(const std::vector<std::uint8_t>& copy) const { return copy.size() == size_ && Holds(data(), copy); }

    // Whether the bytes at `at` are those of the copy.
    static bool Holds(const std::uint8_t* at, const std::vector<std::uint8_t>& copy)
    {
        return copy.empty() || std::memcmp(at, copy.data(), copy.size()) == 0;
    }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

// One of the table's values, or (for the index past its end) the raw bits
// that follow in the input.
template <class T, std::size_t N>
T Pick(FuzzedDataProvider& in, const T (&table)[N])
{
    const std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, N);
    if (i < N) return table[i];
    if constexpr (std::is_floating_point_v<T>) {
        return std::bit_cast<T>(in.ConsumeIntegral<std::uint32_t>());
    } else {
        return in.ConsumeIntegral<T>();
    }
}

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Linear gains: unity, the ends of the fixed-point ranges, and the values no
// arithmetic likes.
inline constexpr float kGains[] = {1.0f,   0.0f, -0.0f, 2.0f,       0.5f,    4.0f, 1.0001f, -1.0f,
                                   1e-40f, 8.0f, 16.0f, 1048576.0f, 3.4e38f, kInf, -kInf,   kNaN};

inline float ConsumeGain(FuzzedDataProvider& in) { return Pick(in, kGains); }

// At most this many bytes of a block come from the input; the rest follow
// from them. A block takes thousands of bytes, and taken whole from the input
// they would leave no room for the calls that follow.
inline constexpr std::size_t kFillInputBytes = 32;

// Fills the block with up to kFillInputBytes of the input, then with a
// pseudo-random run seeded by them.
inline void Fill(FuzzedDataProvider& in, std::uint8_t* bytes, std::size_t size)
{
    const std::size_t taken = in.ConsumeData(bytes, size < kFillInputBytes ? size : kFillInputBytes);
    std::uint32_t state = 0x9E3779B9u;
    for (std::size_t i = 0; i < taken; ++i) state = (state ^ bytes[i]) * 0x01000193u;
    for (std::size_t i = taken; i < size; ++i) {
        // xorshift32: cheap, and never stuck at 0 from a non-zero state.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<std::uint8_t>(state >> 24);
    }
}

inline void Fill(FuzzedDataProvider& in, ExactBuffer& buffer) { Fill(in, buffer.data(), buffer.size()); }

// Overwrites up to eight values of the run, at places the input picks, with
// values of the table.
template <class T, std::size_t N>
void Sprinkle(FuzzedDataProvider& in, void* values, std::size_t count, const T (&table)[N])
{
    if (count == 0) return;
    const int times = in.ConsumeIntegralInRange(0, 8);
    for (int t = 0; t < times; ++t) {
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, count - 1);
        const T v = table[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
        std::memcpy(static_cast<std::uint8_t*>(values) + at * sizeof v, &v, sizeof v);
    }
}

}  // namespace fuzz
