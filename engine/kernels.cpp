// Which kernels the engine runs: chosen once, from what the processor offers.

#include "kernels.h"

namespace kernels {
namespace {

// Null means no override. Active() looks here on every call, while only ScopedVariant writes it.
const Table* g_forced = nullptr;

bool ProcessorHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // Also false where the system does not save the wide registers.
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const Table& Widest()
{
#if defined(__x86_64__) || defined(__i386__)
    // SSE2 needs no check of its own, since Available() reports it as present on every x86 build.
    return Available(Variant::kAvx2) ? Avx2Table() : Sse2Table();
#else
    return ScalarTable();
#endif
}

}  // namespace

const char* Name(Variant variant)
{
    switch (variant) {
    case Variant::kScalar:
        return "scalar";
    case Variant::kSse2:
        return "sse2";
    case Variant::kAvx2:
        return "avx2";
    }
    return "unknown";
}

bool Available(Variant variant)
{
    switch (variant) {
    case Variant::kScalar:
        return true;
#if defined(__x86_64__) || defined(__i386__)
    case Variant::kSse2:
        return true;
    case Variant::kAvx2: {
        // The processor is asked on the first call only, and later calls reuse the answer.
        static const bool hasAvx2 = ProcessorHasAvx2();
        return hasAvx2;
    }
#endif
    default:
        return false;
    }
}

const Table& Of(Variant variant)
{
    switch (variant) {
#if defined(__x86_64__) || defined(__i386__)
    case Variant::kSse2:
        return Sse2Table();
    case Variant::kAvx2:
        return Avx2Table();
#endif
    // The scalar variant lands here, and outside x86 so does every other one.
    default:
        return ScalarTable();
    }
}

const Table& Active()
{
    // Tested before the cached choice, so an override also works after `chosen` has been fixed,
    // and ending it brings that same choice back.
    if (g_forced != nullptr) return *g_forced;
    static const Table& chosen = Widest();
    return chosen;
}

// Keeping the earlier override lets scopes nest, provided they end in reverse order.
ScopedVariant::ScopedVariant(Variant variant) : m_previous(g_forced) { g_forced = &Of(variant); }
ScopedVariant::~ScopedVariant() { g_forced = m_previous; }

}  // namespace kernels
