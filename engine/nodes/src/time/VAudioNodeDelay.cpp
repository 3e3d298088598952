#include "kestrane/nodes/time/VAudioNodeDelay.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"
#include "time/EchoRepeats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr float longestDelaySeconds = 10.0f;
constexpr float defaultCrossfadeMilliseconds = 22.0f;

}  // namespace

constexpr Setting VAudioNodeRDelay::settings[] = {
    numberSetting(names::delayTime, delayTimeId, 0.0f, longestDelaySeconds, 0.0f, "s"),
    numberSetting(names::crossfadeTime, crossfadeTimeId, 0.0f, 300.0f, defaultCrossfadeMilliseconds, "ms"),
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
      capacity_(static_cast<std::size_t>(sampleRate_ * longestDelaySeconds)) {
    registerSettings(settings, {&delayTime_, &crossfadeTime_, &feedback_, &repeats_, &echoLevel_});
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
    ring[write_] = static_cast<float>(std::clamp(sample + delayed * feedback_.value, -1.0, 1.0));
    return clampSample(static_cast<float>(sample + delayed * echoLevel_.value));
}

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

int VAudioNodeRDelay::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    switch (handled) {
        case delayTimeId:
            if (!crossfade_.deferred(delayTime_.value)) {
                const auto delay = static_cast<std::size_t>(delayTime_.value * sampleRate_);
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

constexpr Setting VAudioNodeDelay::settings[] = {
    numberSetting(names::delayTime, delayTimeId, 0.0f, longestDelaySeconds, 0.0f, "s"),
    numberSetting(names::crossfadeTime, crossfadeTimeId, 0.0f, 300.0f, defaultCrossfadeMilliseconds, "ms"),
};

VAudioNodeDelay::VAudioNodeDelay() : VAudioNodeDelay(NodeConstructorContext{}) {}

VAudioNodeDelay::VAudioNodeDelay(const NodeConstructorContext& context)
    : FAudioNode(context),
      delayTime_(settings[0]),
      crossfadeTime_(settings[1]),
      ring_(static_cast<std::size_t>(sampleRate_ * (longestDelaySeconds + 1.0f)), 0.0f),
      read_(wrapped(-static_cast<double>(sampleRate_ * delayTime_.value))),
      oldRead_(read_) {
    registerSettings(settings, {&delayTime_, &crossfadeTime_});
    crossfade_.setTime(crossfadeTime_.value, sampleRate_);
}

std::string_view VAudioNodeDelay::getTypeName() const { return "VAudioNodeDelay"; }

std::string_view VAudioNodeDelay::getVersion() const { return "1.0.0"; }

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
        ring_[write_] = samples[i];
        write_ = write_ + 1 == ring_.size() ? 0 : write_ + 1;
        const double newer = readAt(read_);
        read_ = wrapped(read_ + 1.0);
        const double older = readAt(oldRead_);
        oldRead_ = wrapped(oldRead_ + 1.0);
        samples[i] = clampSample(static_cast<float>(crossfade_.active ? crossfade_.blend(newer, older) : newer));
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
