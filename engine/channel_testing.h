#pragma once

// Test-only choice of the channel path's block loops, so that every variant
// the machine can run is checked against the plain scalar one.

namespace channel_testing {

enum class Variant { kScalar, kSse2 };

// Whether this build and machine can run the variant.
bool Available(Variant variant);

// While alive, the channel path runs `variant`, which must be available.
// Not thread-safe; for single-threaded tests.
class ScopedVariant {
public:
    explicit ScopedVariant(Variant variant);
    ~ScopedVariant();
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

private:
    Variant m_previous;
};

}  // namespace channel_testing
