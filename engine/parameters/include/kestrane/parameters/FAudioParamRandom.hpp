#pragma once

#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/parameters/RandomStepDealer.hpp"

namespace kestrane::core::parameters {

// Draws a new number each time one of its inputs is set: the value (id 1) triggers, bounds ids 2 and 3,
// upper bound included id 4, integer steps id 5, no-repeat count id 6, bag id 7, seed id 8.
class FAudioParamRandom : public FAudioParam {
public:
    explicit FAudioParamRandom(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    int setParameter(int id, float value) override;
    bool isRandom() const override { return true; }
    void update() override;

private:
    RandomStepDealer dealer_;
};

}  // namespace kestrane::core::parameters
