#pragma once

#include "kestrane/signal/PackedRealFft.hpp"

namespace kestrane::signal {

// The library exists twice, as the voice transformer's LuTransRT and the pitch runtime's LuF0RT, compiled
// from one source. Every place where the two differ in arithmetic reads one of these flags, so the
// differences stay listed here and nowhere else.
struct TransRTTraits {
    using PackedFft = SplitRadixPackedFft;
    static constexpr bool fusedFilterSum = true;  // decimating filters accumulate with fma
    static constexpr bool integerDefaultRoundsInDouble = false;
    static constexpr bool windowDividesByHalfSum = false;  // windows multiply by 2/S instead
    static constexpr bool fusedTransformSize = true;       // multi-resolution FFT size from an fma
    static constexpr bool shortWindowByReciprocal = true;  // rate × 0.023219954 rather than × 1024 / 44100
    static constexpr bool extendedParameterSet = false;
    static constexpr bool centsByNaturalLog = false;           // cents as ln(f · float(1/440)) · 1731.234…
    static constexpr bool reciprocalLowestPitch = false;       // tracker window 132300 / lowest pitch
    static constexpr bool analysisKindSelectsTracker = false;  // the analysis driver always tracks F0
    static constexpr int fixedHalfWindow = 1024;               // analysis half window when scalar 109 is set
};

struct F0RTTraits {
    using PackedFft = Radix2PackedFft;
    static constexpr bool fusedFilterSum = false;
    static constexpr bool integerDefaultRoundsInDouble = true;
    static constexpr bool windowDividesByHalfSum = true;
    static constexpr bool fusedTransformSize = false;
    static constexpr bool shortWindowByReciprocal = false;
    static constexpr bool extendedParameterSet = true;
    static constexpr bool centsByNaturalLog = true;           // cents as ln(f / 440) · 1200 / ln 2 in double
    static constexpr bool reciprocalLowestPitch = true;       // tracker window (3 / lowest pitch) · 44100 in float
    static constexpr bool analysisKindSelectsTracker = true;  // only analysis kind 4 owns an F0 tracker
    static constexpr int fixedHalfWindow = 512;
};

}  // namespace kestrane::signal
