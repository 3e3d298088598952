#pragma once

#include "kestrane/core/Setting.hpp"
#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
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

    // The dealer's settings in the order of Input, under the ids a type gives them; the type applies
    // numbers through `set`.
    static constexpr std::array<Setting, 7> settingsWithIds(const std::array<int, 7>& ids) {
        constexpr int largestCount = std::numeric_limits<std::int32_t>::max();
        return {freeNumberSetting(attributes::minimum, ids[Lower], 0.0f).appliedByNode(),
                freeNumberSetting(attributes::maximum, ids[Upper], 1.0f).appliedByNode(),
                switchSetting(attributes::includeMax, ids[IncludeMax], false).appliedByNode(),
                switchSetting(attributes::integerSteps, ids[IntegerSteps], false).appliedByNode(),
                wholeNumberSetting(attributes::noRepeat, ids[NoRepeat], 0, largestCount, 0).appliedByNode(),
                switchSetting(attributes::bag, ids[Bag], false).appliedByNode(),
                wholeNumberSetting(attributes::seed, ids[Seed], 0, largestCount, 0).appliedByNode()};
    }

    explicit RandomStepDealer(std::span<const Setting, 7> settings);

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

    std::array<Variable*, 7> variables() {
        return {&lower, &upper, &includeMax, &integerSteps, &noRepeat, &bag, &seed};
    }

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

}  // namespace kestrane::core::parameters
