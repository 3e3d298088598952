#pragma once

#include "kestrane/graph/FAudioParam.hpp"

#include <random>

namespace kestrane::core::parameters {

// Picks one of its values (id 2, '|'-separated) on each trigger (id 1 set to 1), value k with the
// probability weight k (id 3) over the sum of the weights; seed id 4. The two lists are installed
// together once both have been given with the same number of items. Weights that are negative, not
// finite or sum to 0 are refused with a logged error, and the lists stay as they were.
class VAudioParameterRandomSequence : public FAudioParam {
public:
    explicit VAudioParameterRandomSequence(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    int setParameter(int id, float value) override;
    int setParameterEx(int id, std::string_view text, std::string_view contentFolder) override;
    bool isRandom() const override { return true; }

private:
    void install();

    VariableBoolean trigger_;
    VariableFloatList values_;
    VariableFloatList weights_;
    VariableInteger seed_;
    std::string valuesText_;
    std::string weightsText_;
    bool valuesReceived_ = false;
    bool weightsReceived_ = false;
    std::mt19937 generator_;
    std::discrete_distribution<std::size_t> distribution_;
};

}  // namespace kestrane::core::parameters
