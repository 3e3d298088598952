#pragma once

#include "kestrane/dsp/BiquadCascade.hpp"

#include <cstddef>

namespace kestrane::dsp {

enum class FilterResponse { LowPass, HighPass };

// The crossover and the bass enhancer round their designs differently (pole angles in double or
// single precision, and slightly different first-order gain factors); each keeps its own.
enum class ButterworthArithmetic { Crossover, BassEnhancer };

// Section k (0 .. order/2 - 1) of a Butterworth filter of the given order, bilinear with prewarping;
// unity gain at 0 Hz for low-pass, at half the sample rate for high-pass.
SectionCoefficients butterworthSecondOrderSection(FilterResponse response, int order, int k, float frequency,
                                                  float sampleRate, ButterworthArithmetic arithmetic);

// The real-pole section of an odd-order Butterworth filter.
SectionCoefficients butterworthFirstOrderSection(FilterResponse response, int order, float frequency, float sampleRate,
                                                 ButterworthArithmetic arithmetic);

// Writes a Butterworth filter of the given order into sections [first, first + count) of the
// cascade: the first-order section first when the order is odd, then the second-order sections,
// then identity sections. The order must fit: (order + 1) / 2 <= count.
void placeButterworth(BiquadCascade& cascade, std::size_t first, std::size_t count, FilterResponse response, int order,
                      float frequency, float sampleRate, ButterworthArithmetic arithmetic);

// Linkwitz-Riley filter of even order 2 to 8: the Butterworth filter of half the order, twice.
void designLinkwitzRiley(BiquadCascade& cascade, FilterResponse response, int order, float frequency, float sampleRate);

// Plain Butterworth filter of order 1 to 8 over the whole cascade, with the bass enhancer's arithmetic.
void designButterworth(BiquadCascade& cascade, FilterResponse response, int order, float frequency, float sampleRate);

}  // namespace kestrane::dsp
