/*
 * Smooths an automatic gain in dB with the attack coefficient in both directions while voiced,
 * freezes it during the hold, then decays it toward 0 dB by the release coefficient.
 */
#include "kestrane/nodes/dynamics/VAudioNodeAGC2.hpp"

namespace kestrane::core::nodes {

std::string_view VAudioNodeAGC2::getTypeName() const { return "VAudioNodeAGC2"; }

std::string_view VAudioNodeAGC2::getVersion() const { return "1.0.0"; }

void VAudioNodeAGC2::moveGain(bool voiced, float levelDb) {
    if (voiced) {
        holdRemainingMs_ = hold_.value;
        gainDb_ = attackCoef_ * gainDb_ + (1.0f - attackCoef_) * (target_.value - levelDb);
    } else if (holdRemainingMs_ > 0.0f) {
        holdRemainingMs_ -= sampleMs_;
    } else {
        gainDb_ *= releaseCoef_;
    }
}

}  // namespace kestrane::core::nodes
