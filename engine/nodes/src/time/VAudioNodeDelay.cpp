/*
 * Delays a mono signal through a ring with one write head and two fractional read heads. Every
 * frame is stored before it is read back, so a delay of zero returns the sample just stored. A new
 * delay time goes through setParameter, which hands both read heads and the new position to the
 * crossfade; while that is active, the output blends the two heads.
 */
#include "kestrane/nodes/time/VAudioNodeDelay.hpp"

#include "kestrane/dsp/SampleSanitizer.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"
#include "time/DelayRing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting VAudioNodeDelay::settings[] = {
    numberSetting(names::delayTime, delayTimeId, 0.0f, delayring::longestSeconds, 0.0f, "s"),
    numberSetting(names::crossfadeTime, crossfadeTimeId, 0.0f, 300.0f, delayring::defaultCrossfadeMilliseconds, "ms"),
};

VAudioNodeDelay::VAudioNodeDelay() : VAudioNodeDelay(NodeConstructorContext{}) {}

// The ring is one second longer than the longest delay. At exactly that length, the longest delay
// would wrap onto the write position and return the newest sample. ring_ must be initialised
// before read_, because wrapped() uses its size.
VAudioNodeDelay::VAudioNodeDelay(const NodeConstructorContext& context)
    : FAudioNode(context),
      delayTime_(settings[0]),
      crossfadeTime_(settings[1]),
      ring_(static_cast<std::size_t>(sampleRate_ * (delayring::longestSeconds + 1.0f)), 0.0f),
      read_(wrapped(-static_cast<double>(sampleRate_ * delayTime_.value))),
      oldRead_(read_) {
    registerSettings(settings, {&delayTime_, &crossfadeTime_});
    crossfade_.setTime(crossfadeTime_.value, sampleRate_);
}

std::string_view VAudioNodeDelay::getTypeName() const { return "VAudioNodeDelay"; }

std::string_view VAudioNodeDelay::getVersion() const { return "1.0.0"; }

// Corrects by one capacity at most, so the position may lie no further than that outside the ring:
// with 1000 slots, -250 becomes 750 and 1000 becomes 0.
double VAudioNodeDelay::wrapped(double position) const {
    const auto capacity = static_cast<double>(ring_.size());
    if (position < 0.0) {
        return position + capacity;
    }
    return position >= capacity ? position - capacity : position;
}

// Linear interpolation: the fraction of the way from the sample at the position to the one after it.
float VAudioNodeDelay::readAt(double position) const {
    const double whole = std::floor(position);
    const double fraction = position - whole;
    const auto index = static_cast<std::size_t>(whole);
    if (fraction == 0.0) {
        return ring_[index];
    }
    const std::size_t next = index + 1 == ring_.size() ? 0 : index + 1;
    return static_cast<float>(ring_[index] * (1.0 - fraction) + ring_[next] * fraction);
}

void VAudioNodeDelay::processMono(float* samples, std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        ring_[write_] = dsp::sanitizedSample(samples[i], dsp::loudestSaneSample);
        write_ = write_ + 1 == ring_.size() ? 0 : write_ + 1;
        const double newer = readAt(read_);
        read_ = wrapped(read_ + 1.0);
        const double older = readAt(oldRead_);
        oldRead_ = wrapped(oldRead_ + 1.0);
        samples[i] = clampSample(static_cast<float>(crossfade_.active ? crossfade_.blend(newer, older) : newer));
        // advance() stands first so that it runs on every frame. Applying a waiting time here,
        // after the heads have moved, measures the delay from the next write position.
        if (crossfade_.advance() && crossfade_.waitingTime >= 0.0f) {
            setParameter(delayTimeId, crossfade_.waitingTime);
        }
    }
}

int VAudioNodeDelay::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled == delayTimeId && !crossfade_.deferred(delayTime_.value)) {
        crossfade_.moveTo(read_, oldRead_,
                          wrapped(static_cast<double>(write_) - static_cast<double>(delayTime_.value) * sampleRate_));
    } else if (handled == crossfadeTimeId) {
        crossfade_.setTime(crossfadeTime_.value, sampleRate_);
    }
    return handled;
}

}  // namespace kestrane::core::nodes
