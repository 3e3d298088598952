#pragma once

#include "kestrane/nodes/dynamics/AutomaticGainControl.hpp"

namespace kestrane::core::nodes {

// Moves the gain with the attack time in both directions; decays towards 0 dB by the release factor.
class VAudioNodeAGC2 : public AutomaticGainControl {
public:
    using AutomaticGainControl::AutomaticGainControl;
    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;

protected:
    void moveGain(bool voiced, float levelDb) override;
};

}  // namespace kestrane::core::nodes
