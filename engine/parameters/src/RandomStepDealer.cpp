/*
 * Draws random numbers between two limits, as floats or as whole steps. Every change through set
 * ends in a rebuild, so ranges, bag and history always match the settings when draw runs. Up to
 * maxDealtSteps whole steps are dealt from lists: bag_ holds those still to come and history_
 * those already drawn, newest first.
 */
#include "kestrane/parameters/RandomStepDealer.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace kestrane::core::parameters {

RandomStepDealer::RandomStepDealer(std::span<const Setting, 7> settings)
    : lower(settings[Lower]),
      upper(settings[Upper]),
      includeMax(settings[IncludeMax]),
      integerSteps(settings[IntegerSteps]),
      noRepeat(settings[NoRepeat]),
      bag(settings[Bag]),
      seed(settings[Seed]),
      generator_(static_cast<std::uint32_t>(std::time(nullptr))) {
    rebuild();
}

void RandomStepDealer::set(Input input, float value) {
    switch (input) {
        case Lower: lower.setValueClamped(value); break;
        case Upper: upper.setValueClamped(value); break;
        case IncludeMax: includeMax.value = value > 0.0f; break;
        case IntegerSteps: integerSteps.value = value > 0.0f; break;
        case Bag: bag.value = value > 0.0f; break;
        case NoRepeat: noRepeat.setValueClamped(value); break;
        // Seeding comes before the rebuild, so the first shuffle already follows the new seed.
        case Seed: generator_.seed(static_cast<std::uint32_t>(seed.setValueClamped(value))); break;
    }
    rebuild();
}

void RandomStepDealer::rebuild() {
    if (!integerSteps.value) {
        floatLower_ = lower.value;
        // One representable float above the limit, so that the half-open range takes in the limit
        // itself.
        floatUpper_ = includeMax.value ? std::nextafter(upper.value, std::numeric_limits<float>::max()) : upper.value;
        return;
    }
    intLower_ = truncateSaturating(lower.value);
    // Worked out in 64 bits, because taking 1 from the smallest 32-bit number would overflow.
    // Limits 1 and 4 give the steps 1 to 3, or 1 to 4 with includeMax.
    const std::int64_t last = static_cast<std::int64_t>(truncateSaturating(upper.value)) - (includeMax.value ? 0 : 1);
    intUpper_ = static_cast<std::int32_t>(std::max<std::int64_t>(last, std::numeric_limits<std::int32_t>::min()));
    stepCount_ = std::max<std::int64_t>(last - intLower_ + 1, 0);
    bag_.clear();
    history_.clear();
    // At most one less than the number of steps, so there is always one left to draw.
    window_ = std::min<std::int64_t>(noRepeat.value, std::max<std::int64_t>(stepCount_ - 1, 0));
    // The fresh bag is shuffled below, so all but its last entry are kept out of the next shuffle.
    protected_ = stepCount_ - 1;
    if (stepCount_ > maxDealtSteps) {
        return;
    }
    bag_.reserve(static_cast<std::size_t>(stepCount_));
    history_.reserve(static_cast<std::size_t>(stepCount_));
    for (std::int64_t step = intLower_; step <= last; ++step) {
        bag_.push_back(static_cast<std::int32_t>(step));
    }
    std::shuffle(bag_.begin(), bag_.end(), generator_);
}

float RandomStepDealer::draw() {
    if (!integerSteps.value) {
        const float u = std::generate_canonical<float, 24>(generator_);
        return floatLower_ + u * (floatUpper_ - floatLower_);
    }
    // An empty range, such as equal limits without includeMax, yields the lower limit.
    if (stepCount_ <= 0) {
        return static_cast<float>(intLower_);
    }
    return static_cast<float>(take());
}

std::int32_t RandomStepDealer::take() {
    const bool dealt = stepCount_ <= maxDealtSteps;
    if (dealt && bag.value) {
        if (bag_.empty()) {
            bag_.assign(history_.begin(), history_.end());
            history_.clear();
            // The newest steps stand at the front and draws come from the back. With a window of 2
            // and 1, 2, 3, 4 dealt in that order, the bag is now 4, 3, 2, 1: 4 and 3 are held back
            // and the next draw is 2 or 1. Each draw then frees one more.
            protected_ = window_;
        }
        std::shuffle(bag_.begin() + std::min<std::int64_t>(protected_, static_cast<std::int64_t>(bag_.size())),
                     bag_.end(), generator_);
        const std::int32_t step = bag_.back();
        bag_.pop_back();
        history_.insert(history_.begin(), step);
        protected_ = std::max<std::int64_t>(protected_ - 1, 0);
        return step;
    }
    if (dealt && window_ > 0) {
        std::shuffle(bag_.begin(), bag_.end(), generator_);
        const std::int32_t step = bag_.front();
        bag_.erase(bag_.begin());
        history_.insert(history_.begin(), step);
        // The oldest step returns to the bag once the window is overfull, so a step can come again
        // after window_ others.
        if (static_cast<std::int64_t>(history_.size()) > window_) {
            bag_.push_back(history_.back());
            history_.pop_back();
        }
        return step;
    }
    // Reached without bag and window, or with too many steps to list; repeats are possible here.
    return std::uniform_int_distribution<std::int32_t>(intLower_, intUpper_)(generator_);
}

}  // namespace kestrane::core::parameters
