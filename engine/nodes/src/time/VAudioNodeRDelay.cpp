/*
 * Produces decaying echoes from one ring per channel, with the feedback going through the ring.
 * For each frame, echoStep reads the delayed sample, blends in the old read head during a
 * crossfade, and passes the slot at the write head to echoFrame. advance then moves the heads.
 * Both channels share the heads and the crossfade, so their delays stay equal.
 */
#include "kestrane/nodes/time/VAudioNodeRDelay.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"
#include "time/DelayRing.hpp"
#include "time/EchoFrame.hpp"
#include "time/EchoRepeats.hpp"

#include <array>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting VAudioNodeRDelay::settings[] = {
    numberSetting(names::delayTime, delayTimeId, 0.0f, delayring::longestSeconds, 0.0f, "s"),
    numberSetting(names::crossfadeTime, crossfadeTimeId, 0.0f, 300.0f, delayring::defaultCrossfadeMilliseconds, "ms"),
    numberSetting(names::feedback, feedbackId, 0.0f, 1.0f, 0.5f),
    wholeNumberSetting(names::repeats, repeatsId, echo::minRepeats, echo::maxRepeats, 1),
    numberSetting(names::echoLevel, echoLevelId, 0.0f, 1.0f, 0.8f),
};

VAudioNodeRDelay::VAudioNodeRDelay() : VAudioNodeRDelay(NodeConstructorContext{}) {}

VAudioNodeRDelay::VAudioNodeRDelay(const NodeConstructorContext& context)
    : FAudioNode(context),
      delayTime_(settings[0]),
      crossfadeTime_(settings[1]),
      feedback_(settings[2]),
      repeats_(settings[3]),
      echoLevel_(settings[4]),
      capacity_(static_cast<std::size_t>(sampleRate_ * delayring::longestSeconds)) {
    registerSettings(settings, {&delayTime_, &crossfadeTime_, &feedback_, &repeats_, &echoLevel_});
    // Replaces the table's default for repeats, so that both variables describe the same decay
    // from the start.
    repeats_.value = echo::repeatsForFeedback(feedback_.value);
    echo::feedbackForRepeats(1);  // builds the table here rather than on the audio thread
    crossfade_.setTime(crossfadeTime_.value, sampleRate_);
    for (std::vector<float>& ring : rings_) {
        ring.assign(capacity_, 0.0f);
    }
}

std::string_view VAudioNodeRDelay::getTypeName() const { return "VAudioNodeRDelay"; }

std::string_view VAudioNodeRDelay::getVersion() const { return "1.0.0"; }

float VAudioNodeRDelay::echoStep(std::vector<float>& ring, float sample) const {
    double delayed = ring[read_];
    if (crossfade_.active) {
        delayed = crossfade_.blend(delayed, ring[oldRead_]);
    }
    return echo::echoFrame(sample, delayed, feedback_.value, echoLevel_.value, ring[write_]);
}

// Must run once per frame, after all channels are done: a call per channel would move the heads
// two slots for each stereo frame. It may call setParameter in the middle of a block, inside the
// noexcept process methods, so an exception there would end the program.
void VAudioNodeRDelay::advance() {
    read_ = (read_ + 1) % capacity_;
    oldRead_ = (oldRead_ + 1) % capacity_;
    write_ = (write_ + 1) % capacity_;
    if (crossfade_.advance() && crossfade_.waitingTime >= 0.0f) {
        setParameter(delayTimeId, crossfade_.waitingTime);
    }
}

void VAudioNodeRDelay::processMono(float* samples, std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = echoStep(rings_[0], samples[i]);
        advance();
    }
}

void VAudioNodeRDelay::processStereo(float* left, float* right, std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = echoStep(rings_[0], left[i]);
        right[i] = echoStep(rings_[1], right[i]);
        advance();
    }
}

// Feedback and repeats are two views of one decay, so setting either recalculates the other. The
// partner's value is written directly, since going through setParameter would convert it back
// again.
int VAudioNodeRDelay::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    switch (handled) {
        case delayTimeId:
            if (!crossfade_.deferred(delayTime_.value)) {
                // The cast drops any fraction of a frame: 44.5 frames become 44, so the heads stay
                // on whole slots.
                const auto delay = static_cast<std::size_t>(delayTime_.value * sampleRate_);
                // Adding the capacity first keeps the unsigned subtraction from going below zero:
                // with write_ 100, capacity 1000 and delay 300, the new position is 800.
                crossfade_.moveTo(read_, oldRead_, (write_ + capacity_ - delay) % capacity_);
            }
            break;
        case crossfadeTimeId: crossfade_.setTime(crossfadeTime_.value, sampleRate_); break;
        case feedbackId: repeats_.value = echo::repeatsForFeedback(feedback_.value); break;
        case repeatsId: feedback_.value = echo::feedbackForRepeats(repeats_.value); break;
        default: break;
    }
    return handled;
}

}  // namespace kestrane::core::nodes
