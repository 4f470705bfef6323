// Drives the gain engine through sequences of its entry points decoded from
// the input: mixer and channel-path formats (sample rates, channel counts and
// masks, widths the engine has no path for), gains of every kind, frame
// counts, in-place and separate buffers, the limiter on its own, and failing
// allocations. Every block is sized exactly as the engine's contract says it
// is read or written, and what the engine promises is checked: a call that
// fails touches no buffer, sources are only read, the limiter keeps its
// ceilings and a finite level, and the channel path writes its active
// channels alone.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "volume.h"
#include "volume_testing.h"

namespace {

using fuzz::ExactBuffer;
using fuzz::Pick;

constexpr int kMaxOperations = 48;
// More than two limiter blocks; longer blocks only cost time.
constexpr std::int32_t kMaxFrames = 5000;
// A block larger than this makes AddSource, Mix and ProcessChannels return before they call the
// engine, so an accepted but huge format costs no memory here.
constexpr std::int64_t kMaxBufferBytes = std::int64_t{8} << 20;
// The largest magnitude allowed either way: 32766 and -32766 pass, while 32767 and -32767 fail.
constexpr std::int32_t kIntCeiling = 32766;
// Mask bits from MAX_SOURCES upward name no channel and are left out of the expected channel
// count.
constexpr std::uint32_t kServedMaskBits = (1u << MAX_SOURCES) - 1;

// 192000 is the highest rate SetMixFormat may accept, and 192001 lies just past it.
constexpr std::int32_t kRates[] = {44100,
                                   48000,
                                   8000,
                                   192000,
                                   192001,
                                   0,
                                   -1,
                                   std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()};
// SetChannelFormat must answer S_OK for 16, 24 and 32 and S_FALSE for the rest. Widths such as 12
// and 20 also make blocks that need not end on a sample's byte boundary.
constexpr std::int32_t kWidths[] = {8, 16, 24, 32, 0, 1, 12, 20, 31, 33, 48, 64, -8};
constexpr std::uint32_t kMasks[] = {0, 1, 3, 4, 0x603, 0x7FF, 0xFFF, 0x800, 0xFFFFFFFFu, 0x3F, 0x400};
// Frame counts beyond what the fuzzer allocates: the engine must refuse them
// before it allocates anything.
constexpr std::int32_t kRefusedFrames[] = {1 << 30, std::numeric_limits<std::int32_t>::max()};
constexpr float kGainsDb[] = {0.0f,     -0.0f,      6.0f,        -6.0f,      18.07f, 20.0f,   100.0f, 1000.0f,
                              -1000.0f, fuzz::kInf, -fuzz::kInf, fuzz::kNaN, 400.0f, -400.0f, 1e-30f};
// Holds values inside the ceiling, beyond it, subnormal, infinite and NaN. Sprinkled over random
// bytes, they make sure these cases turn up.
constexpr float kFloatSamples[] = {0.0f,     -0.0f,  1.0f,       -1.0f,       1.5f,       1e18f, 3.4e38f,
                                   -3.4e38f, 1e-45f, fuzz::kInf, -fuzz::kInf, fuzz::kNaN, 0.999f};
// Values on both sides of the 16-bit ceiling, then ones far outside it, up to the ends of the
// 32-bit range.
constexpr std::int32_t kIntSamples[] = {0,
                                        1,
                                        -1,
                                        32766,
                                        32767,
                                        -32767,
                                        -32768,
                                        65378,
                                        -65536,
                                        1 << 24,
                                        std::numeric_limits<std::int32_t>::max(),
                                        std::numeric_limits<std::int32_t>::min()};

// ConsumeEnum draws from 0 to kMaxValue, so the values must stay contiguous from 0 and kMaxValue
// must name the last one, or a new operation is never chosen.
enum class Op : std::uint8_t {
    SetMixFormat,
    AddSource,
    Mix,
    SetChannelFormat,
    SetGainDb,
    GetGainDb,
    ProcessChannels,
    Reset,
    SoftLimitInt,
    SoftLimitFloat,
    FailAllocations,
    kMaxValue = FailAllocations
};

// Bytes a block of `samples` samples of `bits` bits takes; for a width the
// engine has no byte size for, what the bits fill, so that an engine that read
// such a block at all would still be caught running past it.
std::int64_t BlockBytes(std::int64_t samples, std::int32_t bits)
{
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    if (bits <= 0 || samples <= 0) return 0;
    // Tests by division, because the product itself could overflow. The huge result then fails the
    // callers' kMaxBufferBytes test, so nothing of that size is allocated.
    if (samples > (kMost - 7) / bits) return kMost;
    // Rounds up to whole bytes: 3 samples of 12 bits are 36 bits, and (36 + 7) / 8 gives 5.
    return (samples * bits + 7) / 8;
}

std::int16_t Int16At(const std::uint8_t* p)
{
    std::int16_t v;
    // Copied rather than read through a cast pointer, since p may be unaligned: the 24-bit check
    // reads from the second byte of a sample.
    std::memcpy(&v, p, sizeof v);
    return v;
}

float FloatAt(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// NaN fails both comparisons, so it counts as outside the ceiling.
bool WithinFloatCeiling(float v) { return v >= -1.0f && v <= 1.0f; }

bool WithinIntCeiling(std::int32_t v) { return v >= -kIntCeiling && v <= kIntCeiling; }

// A block handed to the engine, with the gains it was registered under. The engine gets only a
// pointer to the bytes, so the block must live until the engine has dropped its sources.
struct Source {
    ExactBuffer bytes;
    float start;
    float end;
};

// Runs the operations against one engine, whose state carries over from each to the next, and
// keeps sources_ as a parallel record of what the engine has registered. Expected results are
// worked out from that record and the engine's own fields.
class CallSequence {
public:
    explicit CallSequence(FuzzedDataProvider& in) : in_(in) {}

    void Run()
    {
        // Ends when the input is used up. An operation nested under FailAllocations belongs to its
        // outer step and does not count towards the limit.
        for (int i = 0; i < kMaxOperations && in_.remaining_bytes() > 0; ++i) Step();
    }

private:
    void Step()
    {
        switch (in_.ConsumeEnum<Op>()) {
        case Op::SetMixFormat:
            SetMixFormat();
            break;
        case Op::AddSource:
            AddSource();
            break;
        case Op::Mix:
            Mix();
            break;
        case Op::SetChannelFormat:
            SetChannelFormat();
            break;
        case Op::SetGainDb:
            SetGainDb();
            break;
        case Op::GetGainDb:
            GetGainDb();
            break;
        case Op::ProcessChannels:
            ProcessChannels();
            break;
        case Op::Reset:
            FUZZ_CHECK(engine_.Reset() == S_OK);
            break;
        case Op::SoftLimitInt:
            SoftLimitInt();
            break;
        case Op::SoftLimitFloat:
            SoftLimitFloat();
            break;
        case Op::FailAllocations: {
            // The next operation sees its allocations fail after a few.
            const volume_testing::ScopedAllocationFailure failure(in_.ConsumeIntegralInRange(0, 3));
            // The nested step runs while failure is in scope, including the checks after its
            // switch. Nesting ends with the input: an exhausted provider yields the lowest value,
            // SetMixFormat.
            Step();
            break;
        }
        }
        FUZZ_CHECK(engine_.m_iSources >= 0 && engine_.m_iSources <= MAX_SOURCES);
        // No sample, infinite or NaN as it came or as the gain made it, leaves
        // the limiter a level it can never release.
        FUZZ_CHECK(std::isfinite(engine_.m_fLimitGain) && std::isfinite(engine_.m_fLimitPeak));
        // An operation that makes the engine drop its sources leaves sources_ as it was until the
        // lines below, so a count of 0 is the one permitted mismatch. This check must therefore
        // come before the clear.
        FUZZ_CHECK(static_cast<std::size_t>(engine_.m_iSources) == sources_.size() || engine_.m_iSources == 0);
        // Sources the engine let go of are freed, so a read of one is caught.
        if (engine_.m_iSources == 0) sources_.clear();
    }

    // Widened before multiplying: 4 channels of 2^30 frames are 2^32 samples, too many for 32
    // bits.
    std::int64_t BlockSamples() const { return std::int64_t{engine_.m_iChannels} * engine_.m_iFrames; }

    // Frame counts up to kMaxFrames, and negative ones; for a mixer format
    // also counts it must refuse.
    std::int32_t ConsumeFrames(bool refusedToo = false)
    {
        switch (in_.ConsumeIntegralInRange(0, 15)) {
        case 0:
            if (!refusedToo) return 0;
            return kRefusedFrames[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kRefusedFrames) - 1)];
        case 1:
            // Negating a value from 1 up stays in range; the lowest result is -2147483647.
            return -in_.ConsumeIntegralInRange<std::int32_t>(1, std::numeric_limits<std::int32_t>::max());
        default:
            return in_.ConsumeIntegralInRange<std::int32_t>(0, kMaxFrames);
        }
    }

    std::int32_t ConsumeChannels()
    {
        // A draw of 0 out of 0 to 15 gives any 32-bit count; the others stay close to the limits,
        // from -1 to two past MAX_SOURCES.
        if (in_.ConsumeIntegralInRange(0, 15) == 0) return in_.ConsumeIntegral<std::int32_t>();
        return in_.ConsumeIntegralInRange(-1, MAX_SOURCES + 2);
    }

    // Holds only when every work buffer is null, so one left over from a format change that failed
    // partway shows up.
    bool NoWorkBuffer() const
    {
        for (const std::int32_t* buffer : engine_.m_pWork)
            if (buffer != nullptr) return false;
        return true;
    }

    void SetMixFormat()
    {
        const std::int32_t rate = Pick(in_, kRates);
        const std::int32_t channels = ConsumeChannels();
        const std::int32_t bits = Pick(in_, kWidths);
        const std::int32_t frames = ConsumeFrames(true);
        const HRESULT hr = engine_.SetMixFormat(rate, channels, bits, frames);
        // The sources go whether the format is taken or refused, because their blocks were sized
        // for the previous one.
        FUZZ_CHECK(engine_.m_iSources == 0);
        if (hr == S_OK) {
            // Checks one direction only: an accepted format must lie in these ranges, but a
            // refusal of one inside them is not an error here. Zero channels and zero frames may
            // be accepted.
            FUZZ_CHECK(rate <= 192000 && channels >= 0 && channels <= MAX_SOURCES && frames >= 0);
            FUZZ_CHECK(engine_.m_iChannels == channels && engine_.m_iBitsPerSample == bits &&
                       engine_.m_iFrames == frames && engine_.m_bMixReady);
        } else {
            FUZZ_CHECK(hr == E_FAIL || hr == E_OUTOFMEMORY);
            FUZZ_CHECK(NoWorkBuffer());
        }
    }

    void AddSource()
    {
        const float start = fuzz::ConsumeGain(in_);
        const float end = fuzz::ConsumeGain(in_);
        const int before = engine_.m_iSources;
        if (in_.ConsumeIntegralInRange(0, 15) == 0) {
            // A null block must be refused without taking up a place in the list.
            FUZZ_CHECK(engine_.AddSource(nullptr, start, end) == E_FAIL && engine_.m_iSources == before);
            return;
        }
        // Sized by the format in force now. That stays right until the mix, since both format
        // calls drop the registered sources.
        const std::int64_t bytes = BlockBytes(BlockSamples(), engine_.m_iBitsPerSample);
        if (bytes > kMaxBufferBytes) return;
        auto source = std::make_unique<Source>(Source{ExactBuffer(static_cast<std::size_t>(bytes)), start, end});
        fuzz::Fill(in_, source->bytes);
        const HRESULT hr = engine_.AddSource(source->bytes.data(), start, end);
        // The list was already full, so the engine must not have kept the pointer; the block is
        // freed on return.
        if (before >= MAX_SOURCES) {
            FUZZ_CHECK(hr == E_FAIL && engine_.m_iSources == before);
            return;
        }
        FUZZ_CHECK(hr == S_OK && engine_.m_iSources == before + 1);
        // Appended in the order of registration. Moving the unique_ptr leaves the Source where it
        // is.
        sources_.push_back(std::move(source));
    }

    // Whether Mix copies its one source as it stands.
    bool PassesThrough() const
    {
        // With a single source, the gains matter only once a mix format is ready; without one the
        // block is copied whatever its gains.
        return sources_.size() == 1 &&
               (!engine_.m_bMixReady || (sources_[0]->start == 1.0f && sources_[0]->end == 1.0f));
    }

    void Mix()
    {
        const std::int32_t bits = engine_.m_iBitsPerSample;
        const std::int64_t bytes = BlockBytes(BlockSamples(), bits);
        if (bytes > kMaxBufferBytes) return;

        ExactBuffer separate;
        std::uint8_t* destination = nullptr;
        std::size_t destinationBytes = 0;
        // Modes 0 to 7 mix over a registered source, or into a separate block when there is none;
        // 8 to 14 use a separate block, and 15 passes a null destination.
        const int mode = in_.ConsumeIntegralInRange(0, 15);
        if (mode < 8 && !sources_.empty()) {
            // In place, over one of the sources, as the filter mixes.
            Source& s = *sources_[in_.ConsumeIntegralInRange<std::size_t>(0, sources_.size() - 1)];
            destination = s.bytes.data();
            destinationBytes = s.bytes.size();
        } else if (mode != 15) {
            separate = ExactBuffer(static_cast<std::size_t>(bytes));
            fuzz::Fill(in_, separate);
            destination = separate.data();
            destinationBytes = separate.size();
        }

        std::vector<std::vector<std::uint8_t>> before;
        for (const auto& s : sources_) before.push_back(s->bytes.Copy());
        // For a null destination the length is 0, so the copy is empty.
        const std::vector<std::uint8_t> destinationBefore(destination, destination + destinationBytes);
        // Both are read before the call, so they describe the state Mix started from.
        const bool passThrough = PassesThrough();
        const bool mixReady = engine_.m_bMixReady != 0;

        const HRESULT hr = engine_.Mix(destination);

        const bool written = hr == S_OK && destination != nullptr;
        for (std::size_t j = 0; j < sources_.size(); ++j) {
            // Only the destination may change, and only when the mix succeeded.
            if (written && sources_[j]->bytes.data() == destination) continue;
            FUZZ_CHECK(sources_[j]->bytes.Equals(before[j]));
        }
        if (destination == nullptr) {
            // A null destination must fail, and the loop above has then already held every source
            // to its old contents.
            FUZZ_CHECK(hr != S_OK);
            return;
        }
        if (hr != S_OK) {
            FUZZ_CHECK(ExactBuffer::Holds(destination, destinationBefore));
            return;
        }
        FUZZ_CHECK(engine_.m_iSources == 0);
        if (passThrough) {
            // The copy is N x width / 8 bytes of the source, at any width.
            const std::int64_t samples = BlockSamples();
            // Rounds down where BlockBytes rounds up: 3 samples of 12 bits copy 36 / 8 = 4 bytes
            // of a 5-byte block. The size test at the top keeps the product from overflowing.
            const std::size_t copied = samples > 0 && bits > 0 ? static_cast<std::size_t>(samples * bits / 8) : 0;
            // Compares with the copy taken before the call, since the source itself may have been
            // the destination.
            FUZZ_CHECK(
                copied <= destinationBytes && copied <= before[0].size() &&
                std::equal(before[0].begin(), before[0].begin() + static_cast<std::ptrdiff_t>(copied), destination));
            return;
        }
        if (!mixReady) return;
        // The limiter ran: every sample is inside its ceiling.
        if (bits == 16) {
            for (std::size_t at = 0; at + 2 <= destinationBytes; at += 2)
                FUZZ_CHECK(WithinIntCeiling(Int16At(destination + at)));
        } else if (bits == 32) {
            for (std::size_t at = 0; at + 4 <= destinationBytes; at += 4)
                FUZZ_CHECK(WithinFloatCeiling(FloatAt(destination + at)));
        }
    }

    void SetChannelFormat()
    {
        const std::uint32_t mask = Pick(in_, kMasks);
        const std::int32_t rate = Pick(in_, kRates);
        const std::int32_t bits = Pick(in_, kWidths);
        const HRESULT hr = engine_.SetChannelFormat(mask, rate, bits);
        FUZZ_CHECK(engine_.m_iSources == 0);
        if (hr == E_OUTOFMEMORY) {
            FUZZ_CHECK(NoWorkBuffer());
            return;
        }
        // An unsupported width gives S_FALSE, yet the layout checked next must still be in place.
        FUZZ_CHECK(hr == ((bits == 16 || bits == 24 || bits == 32) ? S_OK : S_FALSE));
        // The mask alone sets the channel count: 0 gives none and 0xFFFFFFFF gives MAX_SOURCES.
        // The block is 1600 frames at any rate, and later AddSource and Mix calls size their
        // blocks from it. No channel is active until a gain is set.
        FUZZ_CHECK(engine_.m_iChannels == std::popcount(mask & kServedMaskBits) && engine_.m_iFrames == 1600 &&
                   engine_.m_iActiveChannels == 0);
    }

    void SetGainDb()
    {
        const std::uint32_t mask = Pick(in_, kMasks);
        // Every mask and gain must be answered with S_OK, including a mask of 0 and gains that are
        // infinite or NaN.
        FUZZ_CHECK(engine_.SetGainDb(mask, Pick(in_, kGainsDb)) == S_OK);
        FUZZ_CHECK(engine_.m_iActiveChannels >= 0 && engine_.m_iActiveChannels <= MAX_SOURCES);
    }

    void GetGainDb()
    {
        const std::uint32_t mask = Pick(in_, kMasks);
        if (in_.ConsumeBool()) {
            // The result depends only on whether the mask shares a bit with the engine's channel
            // mask, so a null pointer must not change it.
            FUZZ_CHECK(engine_.GetGainDb(mask, nullptr) == ((mask & engine_.m_dwChannelMask) ? S_OK : S_FALSE));
            return;
        }
        // Starts as NaN, which equals nothing, so an output left unwritten on S_FALSE fails the
        // check for 0.
        float gainDb = fuzz::kNaN;
        const HRESULT hr = engine_.GetGainDb(mask, &gainDb);
        FUZZ_CHECK(hr == ((mask & engine_.m_dwChannelMask) ? S_OK : S_FALSE));
        if (hr == S_FALSE) FUZZ_CHECK(gainDb == 0.0f);
    }

    void ProcessChannels()
    {
        const std::int32_t frames = ConsumeFrames();
        const std::int32_t bits = engine_.m_iBitsPerSample;
        const std::int32_t channels = engine_.m_iChannels;
        // A negative count gives an empty block, but is still passed to the engine as it is.
        const std::int64_t bytes = BlockBytes(std::int64_t{channels} * (frames > 0 ? frames : 0), bits);
        if (bytes > kMaxBufferBytes) return;

        ExactBuffer src(static_cast<std::size_t>(bytes));
        fuzz::Fill(in_, src);
        if (bits == 32) fuzz::Sprinkle(in_, src.data(), src.size() / 4, kFloatSamples);
        ExactBuffer separate(static_cast<std::size_t>(bytes));
        fuzz::Fill(in_, separate);
        // Modes 0 to 6 work in place and 7 to 13 into the separate block; 14 passes a null source
        // and 15 a null destination.
        const int mode = in_.ConsumeIntegralInRange(0, 15);
        const bool inPlace = mode < 7;
        const std::uint8_t* source = mode == 14 ? nullptr : src.data();
        std::uint8_t* destination = mode == 15 ? nullptr : (inPlace ? src.data() : separate.data());
        const ExactBuffer& written = inPlace ? src : separate;

        const std::vector<std::uint8_t> srcBefore = src.Copy();
        const std::vector<std::uint8_t> writtenBefore = written.Copy();
        const HRESULT hr = engine_.ProcessChannels(source, destination, frames);

        // The source may change only when it is also the destination and the call succeeded.
        if (hr != S_OK || !inPlace) FUZZ_CHECK(src.Equals(srcBefore));
        if (hr != S_OK) {
            FUZZ_CHECK(written.Equals(writtenBefore));
            return;
        }
        FUZZ_CHECK(bits == 16 || bits == 24 || bits == 32);
        // A negative count must fail, and null pointers may succeed only with 0 frames.
        FUZZ_CHECK(frames >= 0 && (frames == 0 || (source != nullptr && destination != nullptr)));
        // Inactive channels are not written; active ones are inside the ceiling.
        const std::size_t width = static_cast<std::size_t>(bits / 8);
        const std::uint8_t* out = written.data();
        // Samples are interleaved, so slot cycles through the channels: with 2 channels of 16
        // bits, offsets 0, 2, 4 and 6 are slots 0, 1, 0 and 1. The modulo runs only for a
        // non-empty block, which needs at least one channel.
        for (std::size_t at = 0, slot = 0; at < written.size(); at += width, slot = (slot + 1) % channels) {
            // A gain of 0 dB, or -0, marks an inactive channel. In a separate destination its
            // samples must keep their earlier contents, not receive the source's.
            if (engine_.m_fGainDb[slot] == 0.0f) {
                FUZZ_CHECK(std::memcmp(out + at, writtenBefore.data() + at, width) == 0);
            } else if (bits == 16) {
                FUZZ_CHECK(WithinIntCeiling(Int16At(out + at)));
            } else if (bits == 24) {
                // The lowest byte must be 0 and the upper two hold a 16-bit value under the
                // integer ceiling: bytes 00 FE 7F read as 32766 and pass, 00 FF 7F as 32767 and
                // fail.
                FUZZ_CHECK(out[at] == 0 && WithinIntCeiling(Int16At(out + at + 1)));
            } else {
                FUZZ_CHECK(WithinFloatCeiling(FloatAt(out + at)));
            }
        }
    }

    void SoftLimitInt()
    {
        const std::int32_t count = in_.ConsumeIntegralInRange(-2, MAX_SOURCES + 2);
        const std::int32_t frames = ConsumeFrames();
        if (frames > kMaxFrames) return;
        // The channels the limiter may touch: a negative count means none, and one above
        // MAX_SOURCES is cut to it.
        const std::int32_t used = count < 0 ? 0 : (count > MAX_SOURCES ? MAX_SOURCES : count);
        const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        std::vector<ExactBuffer> buffers;
        auto pointers = std::make_unique<std::int32_t*[]>(count > 0 ? static_cast<std::size_t>(count) : 0);
        for (std::int32_t c = 0; c < used; ++c) {
            buffers.emplace_back(length * sizeof(std::int32_t));
            fuzz::Fill(in_, buffers.back());
            fuzz::Sprinkle(in_, buffers.back().data(), length, kIntSamples);
            // The pointer is kept while the vector may still grow, so this relies on an
            // ExactBuffer keeping its block at the same address when it is moved.
            pointers[static_cast<std::size_t>(c)] = reinterpret_cast<std::int32_t*>(buffers.back().data());
        }
        // The entries past MAX_SOURCES are null, so an engine that followed one would crash.
        for (std::int32_t c = used; c < count; ++c) pointers[static_cast<std::size_t>(c)] = nullptr;
        const bool none = in_.ConsumeIntegralInRange(0, 15) == 0;

        const std::int32_t result = engine_.SoftLimitInt(none ? nullptr : pointers.get(), frames, count);
        // Zero frames give 1 and any other count 0, even with a null array or no channels.
        FUZZ_CHECK(result == (frames == 0 ? 1 : 0));
        if (none || frames <= 0) return;
        for (const ExactBuffer& b : buffers)
            for (std::size_t f = 0; f < length; ++f) {
                std::int32_t v;
                std::memcpy(&v, b.data() + f * sizeof v, sizeof v);
                FUZZ_CHECK(WithinIntCeiling(v));
            }
    }

    void SoftLimitFloat()
    {
        const std::int32_t count = in_.ConsumeIntegralInRange(-2, MAX_SOURCES + 2);
        // The work buffers hold at least m_iFrames values each.
        const std::int32_t capacity = engine_.m_iFrames < kMaxFrames ? engine_.m_iFrames : kMaxFrames;
        const std::int32_t frames = in_.ConsumeIntegralInRange(-1, capacity);
        const std::int32_t used = count < 0 ? 0 : (count > MAX_SOURCES ? MAX_SOURCES : count);
        bool present = true;
        // A work buffer may be missing, for instance after a failed format. The limiter is still
        // called then and has to cope, but there is no output to check.
        for (std::int32_t c = 0; c < used; ++c) present = present && engine_.m_pWork[c] != nullptr;
        const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        if (present) {
            for (std::int32_t c = 0; c < used; ++c) {
                // The work buffers are declared as 32-bit integers, but the float limiter treats
                // the same 4-byte places as floats, so they are filled and read back as bytes.
                auto* values = reinterpret_cast<std::uint8_t*>(engine_.m_pWork[c]);
                fuzz::Fill(in_, values, length * sizeof(float));
                fuzz::Sprinkle(in_, values, length, kFloatSamples);
            }
        }

        engine_.SoftLimitFloat(count, frames);

        if (!present || frames <= 0) return;
        for (std::int32_t c = 0; c < used; ++c)
            for (std::size_t f = 0; f < length; ++f)
                FUZZ_CHECK(WithinFloatCeiling(
                    FloatAt(reinterpret_cast<const std::uint8_t*>(engine_.m_pWork[c]) + f * sizeof(float))));
    }

    FuzzedDataProvider& in_;
    // Declared before sources_ and so destroyed after it: the blocks are already freed when the
    // engine's destructor runs, which must not read them.
    VolumeAdjustment engine_;
    std::vector<std::unique_ptr<Source>> sources_;  // registered since the last mix, in order
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // Each input gets a new engine, so no engine state carries over from one input to the next.
    CallSequence(in).Run();
    return 0;
}
