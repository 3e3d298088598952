#pragma once

#include "kestrane/neural/NetworkRandomGenerator.hpp"

namespace kestrane::ai {

// The two random sources of one vocoder: a Mersenne Twister for the mixture component and a source of
// integers 0 to 32767 for the position in the chosen logistic, both seeded with 1234 when the vocoder
// is built, so that a voice draws the same values on every run whatever other voices draw.
struct LumbraRandomSources {
    layers::NetworkRandomGenerator components{1234};
    layers::NetworkRandomGenerator positions{layers::NetworkRandomGenerator::defaultSeed};
};

// One coefficient in [-1, 1] from a mixture of two logistics over 65536 levels: `parameters` holds two
// logits, two means and two raw scales and is rewritten in place (probabilities, then log-scales). A
// component whose weight is below the band's threshold is drawn again, at most 11 more times; the draw
// is truncated to the middle of the logistic, the more the lower the band and the sharper the component.
float drawLumbraMixture(float* parameters, int band, LumbraRandomSources& random);

}  // namespace kestrane::ai
