#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/LevelFollower.hpp"

namespace kestrane::core::nodes {

// Hands a changed level-follower setting (background time, voice time, threshold, minimum level; in
// this id order from firstId) to the follower after storing it. False when the id is none of them.
inline bool applyFollowerSetting(int id, float value, int firstId, VariableFloat* settings[4],
                                 dsp::LevelFollower& follower) {
    const int which = id - firstId;
    if (which < 0 || which > 3) {
        return false;
    }
    const float stored = settings[which]->setValueClamped(value);
    switch (which) {
        case 0: follower.setSlowTime(stored); break;
        case 1: follower.setFastTime(stored); break;
        case 2: follower.setThreshold(stored); break;
        default: follower.setMinimumLevel(stored); break;
    }
    return true;
}

}  // namespace kestrane::core::nodes
