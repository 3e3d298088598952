/*
 * Zeroes the delay line of a comb or allpass filter, leaving it alone while its length is not
 * positive.
 */
#include "kestrane/dsp/ReverbAllpass.hpp"
#include "kestrane/dsp/ReverbComb.hpp"

#include <algorithm>

namespace kestrane::dsp {

namespace {

void silence(float* line, int length) {
    if (length > 0)
        std::fill(line, line + length, 0.0f);
}

}  // namespace

void ReverbComb::clear() { silence(line_, length_); }

void ReverbAllpass::clear() { silence(line_, length_); }

}  // namespace kestrane::dsp
