#pragma once

#include "kestrane/ai/KsAiStages.hpp"

#include <random>
#include <vector>

namespace kestrane::ai {

// One frame of noise through the chain, then everything back as it was: both rings empty and the nodes
// reset. The first real frame then does not pay for first-use costs, and a chain that cannot run with the
// voice's settings (a default speaker outside the network's table) fails while the voice is built, not at
// its first block.
template <class TStrategy, class Context>
void runWarmUpFrame(TStrategy& strategy, Context& context) {
    std::mt19937 generator{std::random_device{}()};
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> noise(context.hopSize());
    for (float& sample : noise) {
        sample = 1.0f + 31.0f * unit(generator);
    }
    core::FloatRing& input = context.audioRing().input();
    input.write(noise.data(), noise.size());
    fillInputWindow(input, context.inputWindow());
    strategy.process(context);
    input.skip(noise.size());
    strategy.reset(context);
}

}  // namespace kestrane::ai
