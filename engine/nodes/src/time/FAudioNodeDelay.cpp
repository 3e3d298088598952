/*
 * Delays a signal with a ring of samples in which a read position trails the write position. Both
 * move on by the block length, so their distance lasts until setParameter places the read position
 * anew.
 */
#include "kestrane/nodes/time/FAudioNodeDelay.hpp"

#include "kestrane/dsp/SampleSanitizer.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"
#include "time/DelayRing.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodeDelay::settings[] = {
    numberSetting(names::delayTime, delayTimeId, 0.0f, delayring::longestSeconds, 1.0f, "s"),
};

FAudioNodeDelay::FAudioNodeDelay() : FAudioNodeDelay(NodeConstructorContext{}) {}

// At 48 kHz the ring holds 480000 samples, and the default of one second puts the read position at
// 0 - 48000 + 480000 = 432000.
FAudioNodeDelay::FAudioNodeDelay(const NodeConstructorContext& context)
    : FAudioNode(context),
      delayTime_(settings[0]),
      ring_(static_cast<std::size_t>(delayring::longestSeconds * sampleRate_), 0.0f),
      read_(delayring::positionBehind(0, static_cast<std::int64_t>(sampleRate_ * delayTime_.value), ring_.size())) {
    registerSettings(settings, {&delayTime_});
}

std::string_view FAudioNodeDelay::getTypeName() const { return "FAudioNodeDelay"; }

std::string_view FAudioNodeDelay::getVersion() const { return "1.0.0"; }

void FAudioNodeDelay::processMono(float* samples, std::size_t frames) noexcept {
    const std::size_t capacity = ring_.size();
    // The whole block is written before any of it is read, because a delay shorter than the block
    // needs samples from this same block. With a delay of 0 the block comes straight back.
    for (std::size_t i = 0; i < frames; ++i) {
        ring_[write_] = dsp::sanitizedSample(samples[i], dsp::loudestSaneSample);
        write_ = write_ + 1 == capacity ? 0 : write_ + 1;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = clampSample(ring_[read_]);
        read_ = read_ + 1 == capacity ? 0 : read_ + 1;
    }
}

int FAudioNodeDelay::setParameter(int id, float value) {
    const bool wasEnabled = isEnabled();
    const int handled = FAudioNode::setParameter(id, value);
    // Switching the node off empties the ring, so that old audio does not sound when it is
    // switched on again. The negated test counts a NaN as off too.
    if (handled == 0 && wasEnabled && !(value > 0.0f)) {
        std::fill(ring_.begin(), ring_.end(), 0.0f);
    }
    if (handled == delayTimeId) {
        // Just the read position moves; what was recorded stays.
        read_ = delayring::wrapIntoRing(
            static_cast<std::int64_t>(static_cast<float>(write_) - delayTime_.value * sampleRate_), ring_.size());
    }
    return handled;
}

}  // namespace kestrane::core::nodes
