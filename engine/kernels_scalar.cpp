// The plain variant: every machine's, and the reference of the others.

#include "kernels_plain.h"

namespace kernels {
namespace {

// The wrappers give the plain loops the signatures the table needs: they fix the sample format and
// start at frame 0, so the whole block takes the per-sample path.
void Gather16(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
              std::int32_t gain)
{
    plain::Gather<plain::Pcm16>(src, work, channels, 0, frames, gain);
}

void Gather8(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
             std::int32_t gain)
{
    plain::Gather<plain::Pcm8>(src, work, channels, 0, frames, gain);
}

void Scatter16(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t frames)
{
    plain::Scatter<plain::Pcm16>(dst, work, channels, 0, frames);
}

void Scatter8(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t frames)
{
    plain::Scatter<plain::Pcm8>(dst, work, channels, 0, frames);
}

void GatherFloat(const std::uint8_t* src, float* const* work, std::int32_t channels, std::int32_t frames, float gain)
{
    plain::GatherFloat(src, work, channels, 0, frames, gain);
}

void ScatterFloat(std::uint8_t* dst, const float* const* work, std::int32_t channels, std::int32_t frames)
{
    plain::ScatterFloat(dst, work, channels, 0, frames);
}

// Entries are matched to the table's fields by position. Gather16 and Gather8 share a signature,
// as do the two integer scatters, so swapping them would still compile. The scans and curves take
// no first frame and go in without a wrapper.
constexpr Table kScalar = {Gather16,     Gather8,        Scatter16,        Scatter8,        GatherFloat,
                           ScatterFloat, plain::ScanInt, plain::ScanFloat, plain::CurveInt, plain::CurveFloat};

}  // namespace

// The table is a constant with static lifetime, so the reference stays valid.
const Table& ScalarTable() { return kScalar; }

}  // namespace kernels
