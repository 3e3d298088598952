/*
 * Moves an automatic gain in dB toward the target level while the input is voiced, and back toward
 * 0 dB once the hold time has run out.
 */
#include "kestrane/nodes/dynamics/VAudioNodeAGC.hpp"

namespace kestrane::core::nodes {

std::string_view VAudioNodeAGC::getTypeName() const { return "VAudioNodeAGC"; }

std::string_view VAudioNodeAGC::getVersion() const { return "1.0.0"; }

void VAudioNodeAGC::moveGain(bool voiced, float levelDb) {
    float desiredDb = 0.0f;
    if (voiced) {
        desiredDb = target_.value - levelDb;
        holdRemainingMs_ = hold_.value;
    } else {
        if (holdRemainingMs_ > 0.0f) {
            holdRemainingMs_ -= sampleMs_;
            if (holdRemainingMs_ > 0.0f) {
                return;
            }
        }
    }
    // A level of -30 dB with a target of -20 dB asks for +10 dB, approached with the attack
    // coefficient; so is 0 dB from a negative gain.
    if (desiredDb > gainDb_) {
        gainDb_ = attackCoef_ * gainDb_ + (1.0f - attackCoef_) * desiredDb;
    } else if (desiredDb == 0.0f) {
        gainDb_ = releaseCoef_ * gainDb_ + (1.0f - releaseCoef_) * desiredDb;
    } else {
        gainDb_ = desiredDb;  // a drop of the gain is never smoothed
    }
}

}  // namespace kestrane::core::nodes
