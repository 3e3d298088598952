#pragma once

namespace kestrane::core {

// Lengths the transforms take: a multiple of 32 (real) or 16 (complex) whose remaining prime factors are
// only 2, 3 and 5. The wrappers refuse every other length, so a voice behaves alike on every back end.
bool isAcceptedRealFftLength(int length) noexcept;
bool isAcceptedComplexFftLength(int length) noexcept;

}  // namespace kestrane::core
