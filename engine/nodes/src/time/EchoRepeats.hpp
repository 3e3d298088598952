#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrane::core::nodes::echo {

inline constexpr int minRepeats = 1;
inline constexpr int maxRepeats = 20;

// The feedback after which the n-th repeat of an echo has fallen to 1 % (-40 dB) of the first: 0.01^(1/n).
inline float feedbackForRepeats(int repeats) {
    static const std::array<float, maxRepeats> table = [] {
        std::array<float, maxRepeats> values{};
        for (int n = 1; n <= maxRepeats; ++n) {
            values[n - 1] = std::pow(0.01f, 1.0f / static_cast<float>(n));
        }
        return values;
    }();
    return table[std::clamp(repeats, minRepeats, maxRepeats) - 1];
}

// The number of repeats that stay above 1 % of the first at this feedback.
inline int repeatsForFeedback(float feedback) {
    if (feedback <= 0.0f) {
        return minRepeats;
    }
    if (feedback >= 1.0f) {
        return maxRepeats;
    }
    return std::clamp(static_cast<int>(0.5f - 2.0f / std::log10(feedback)), minRepeats, maxRepeats);
}

}  // namespace kestrane::core::nodes::echo
