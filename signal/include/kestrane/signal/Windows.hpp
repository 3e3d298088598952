#pragma once

#include <cstdint>

namespace kestrane::signal {

// Analysis windows; any value not listed (negative, 8, above 15) selects BlackmanHarris61.
enum class WindowType : std::int8_t {
    Hamming = 0,
    Kaiser17 = 1,
    Kaiser18 = 2,
    Kaiser19 = 3,
    Kaiser20 = 4,
    Kaiser25 = 5,
    Kaiser30 = 6,
    Kaiser35 = 7,
    BlackmanHarris61 = 8,
    BlackmanHarris67 = 9,
    Cosine4 = 10,
    BlackmanHarris74 = 11,
    BlackmanHarris92 = 12,
    Triangle = 13,
    Rectangle = 14,
    WarpedCosine4 = 15,
};

// Writes the N values of a symmetric window normalised to sum 2, so that a sinusoid of amplitude A shows a
// spectral peak of magnitude A. Allocates nothing. N = 1 gives the single value 2; N ≤ 0 writes nothing.
template <class Traits>
void makeWindowWith(int length, WindowType type, float* out);

}  // namespace kestrane::signal

#include "kestrane/signal/NamespaceTraits.hpp"

namespace kestrane::signal::LuTransRT {
inline void makeWindow(int length, WindowType type, float* out) { makeWindowWith<TransRTTraits>(length, type, out); }
}  // namespace kestrane::signal::LuTransRT

namespace kestrane::signal::LuF0RT {
inline void makeWindow(int length, WindowType type, float* out) { makeWindowWith<F0RTTraits>(length, type, out); }
}  // namespace kestrane::signal::LuF0RT
