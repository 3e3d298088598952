#pragma once

#include "kestrane/nodes/dynamics/AutomaticGainControl.hpp"

namespace kestrane::core::nodes {

// Raises the gain with the attack time, lowers it at once, returns to 0 dB with the release time.
class VAudioNodeAGC : public AutomaticGainControl {
public:
    using AutomaticGainControl::AutomaticGainControl;
    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;

protected:
    void moveGain(bool voiced, float levelDb) override;
};

}  // namespace kestrane::core::nodes
