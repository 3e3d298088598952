#pragma once

#include "kestrane/neural/NetworkRandomGenerator.hpp"

namespace kestrane::ai::layers {

// How far a confident prediction narrows its draw, by voice mode and band: log-scales from `upper` down to
// `lower` narrow it from nothing to `largest`.
struct MixtureNarrowing {
    float upper;    // f
    float lower;    // h
    float largest;  // g
};
MixtureNarrowing mixtureNarrowing(int mode, int band);

// Draws one value in [−1, 1] from a mixture of n logistic distributions (n 1 or 2). `parameters` holds 3n
// values, logits, means and raw scales, and is rewritten in place: the logits become probabilities, the raw
// scales log-scales. A second component whose probability is below 0.15 is drawn again, at most 11 more
// times. All randomness comes from the network's generator. Any other n uses component 0 (callers check
// the count when the voice is built). Writes *output and returns 1.
int sampleMixtureOfLogistics(int mode, float* parameters, float* output, int n, int band, int levels,
                             NetworkRandomGenerator& generator);

}  // namespace kestrane::ai::layers
