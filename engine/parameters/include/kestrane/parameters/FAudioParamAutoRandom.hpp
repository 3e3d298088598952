#pragma once

#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/parameters/RandomStepDealer.hpp"

namespace kestrane::core::parameters {

// Draws a new number at a fixed rate while the graph runs: at its first tick, then whenever more than one
// period of frames has passed (rate id 4 in Hz; one draw a second by default). Bounds ids 2 and 3, upper
// bound included id 5, integer steps id 6, no-repeat count id 7, bag id 8, seed id 9.
class FAudioParamAutoRandom : public FAudioParam {
public:
    explicit FAudioParamAutoRandom(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    int setParameter(int id, float value) override;
    bool isRandom() const override { return true; }
    bool isTimeDriven() const override { return true; }
    void tick(std::uint32_t frames) override;
    void update() override;

private:
    RandomStepDealer dealer_;
    VariableInteger period_;
    std::uint64_t elapsed_ = 0;
    bool ticked_ = false;
};

}  // namespace kestrane::core::parameters
