#pragma once

#include "kestrane/core/TypedVariables.hpp"

#include <cstdint>
#include <random>
#include <vector>

namespace kestrane::core::parameters {

// The drawing engine of the random parameters: a uniform float between a lower and an upper bound, or an
// integer step between them, optionally dealt from a shuffled bag (each step once per cycle) or kept from
// repeating within the last few draws. The owner registers the Variables under its own ids.
class RandomStepDealer {
public:
    // A bag holds one entry per step, so wider spans are drawn uniformly without bag or no-repeat window:
    // a voice could otherwise ask for a billion entries on the audio thread.
    static constexpr std::int64_t maxDealtSteps = 65536;

    enum Input { Lower, Upper, IncludeMax, IntegerSteps, NoRepeat, Bag, Seed };

    RandomStepDealer();

    // Stores one input and starts a new cycle from the inputs.
    void set(Input input, float value);
    // One draw by the current inputs.
    float draw();

    VariableFloat lower;
    VariableFloat upper;
    VariableBoolean includeMax;
    VariableBoolean integerSteps;
    VariableInteger noRepeat;
    VariableBoolean bag;
    VariableInteger seed;

private:
    void rebuild();
    std::int32_t take();

    std::mt19937 generator_;
    float floatLower_ = 0.0f;
    float floatUpper_ = 1.0f;
    std::int32_t intLower_ = 0;
    std::int32_t intUpper_ = 0;
    std::int64_t stepCount_ = 0;
    std::int64_t window_ = 0;  // the no-repeat count limited to the steps
    std::int64_t protected_ = 0;
    std::vector<std::int32_t> bag_;
    std::vector<std::int32_t> history_;  // most recent first
};

// The dealer's inputs in the order of the random types' ids, from id 2 on (the auto-random's rate comes
// between the bounds and the rest).
inline constexpr RandomStepDealer::Input randomDealerInputsInIdOrder[] = {
    RandomStepDealer::Lower,        RandomStepDealer::Upper, RandomStepDealer::IncludeMax,
    RandomStepDealer::IntegerSteps, RandomStepDealer::NoRepeat, RandomStepDealer::Bag,
    RandomStepDealer::Seed};

}  // namespace kestrane::core::parameters
