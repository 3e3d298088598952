#pragma once

#include "kestrane/signal/PackedRealFft.hpp"

namespace kestrane::signal {

// The library exists twice, as the voice transformer's LuTransRT and the pitch runtime's LuF0RT, compiled
// from one source. Every place where the two differ in arithmetic reads one of these flags, so the
// differences stay listed here and nowhere else.
struct TransRTTraits {
    using PackedFft = SplitRadixPackedFft;
    static constexpr bool fusedFilterSum = true;           // decimating filters accumulate with fma
    static constexpr bool integerDefaultRoundsInDouble = false;
    static constexpr bool windowDividesByHalfSum = false;  // windows multiply by 2/S instead
    static constexpr bool fusedTransformSize = true;       // multi-resolution FFT size from an fma
    static constexpr bool shortWindowByReciprocal = true;  // rate × 0.023219954 rather than × 1024 / 44100
    static constexpr bool extendedParameterSet = false;
};

struct F0RTTraits {
    using PackedFft = Radix2PackedFft;
    static constexpr bool fusedFilterSum = false;
    static constexpr bool integerDefaultRoundsInDouble = true;
    static constexpr bool windowDividesByHalfSum = true;
    static constexpr bool fusedTransformSize = false;
    static constexpr bool shortWindowByReciprocal = false;
    static constexpr bool extendedParameterSet = true;
};

}  // namespace kestrane::signal
