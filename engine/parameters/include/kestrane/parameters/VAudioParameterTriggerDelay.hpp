#pragma once

#include "kestrane/parameters/VAudioParameterTrigger.hpp"

namespace kestrane::core::parameters {

// One pulse a delay (id 3, seconds of processed audio) after each start (id 2 set non-zero). A new delay
// while counting follows the delay-change mode (id 4): 0 applies it after the coming pulse, 1 restarts the
// count with it, 2 fires at the next tick when the new delay has already passed.
class VAudioParameterTriggerDelay : public VAudioParameterTrigger {
public:
    explicit VAudioParameterTriggerDelay(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    void tick(std::uint32_t frames) override;

private:
    void changeDelay(float delay);

    VariableFloat delay_;
    VariableInteger changeMode_;
    VariableBoolean start_;
    float secondsPerFrame_;
    float elapsed_ = 0.0f;
    float pendingDelay_ = 0.0f;
    bool pending_ = false;
};

}  // namespace kestrane::core::parameters
