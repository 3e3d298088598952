#include "kestrane/nodes/time/FAudioNodeDelay.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"
#include "time/EchoRepeats.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr float longestLineSeconds = 10.0f;

// A position up to one ring length before the start, brought into the ring.
std::size_t wrapIntoRing(std::int64_t position, std::size_t capacity) {
    return static_cast<std::size_t>(position < 0 ? position + static_cast<std::int64_t>(capacity) : position);
}

// The ring position `delay` samples behind `write`.
std::size_t positionBehind(std::size_t write, std::int64_t delay, std::size_t capacity) {
    return wrapIntoRing(static_cast<std::int64_t>(write) - delay, capacity);
}

}  // namespace

constexpr Setting FAudioNodeDelay::settings[] = {
    numberSetting(names::delayTime, delayTimeId, 0.0f, longestLineSeconds, 1.0f, "s"),
};

FAudioNodeDelay::FAudioNodeDelay() : FAudioNodeDelay(NodeConstructorContext{}) {}

FAudioNodeDelay::FAudioNodeDelay(const NodeConstructorContext& context)
    : FAudioNode(context),
      delayTime_(settings[0]),
      ring_(static_cast<std::size_t>(longestLineSeconds * sampleRate_), 0.0f),
      read_(positionBehind(0, static_cast<std::int64_t>(sampleRate_ * delayTime_.value), ring_.size())) {
    registerSettings(settings, {&delayTime_});
}

std::string_view FAudioNodeDelay::getTypeName() const { return "FAudioNodeDelay"; }

std::string_view FAudioNodeDelay::getVersion() const { return "1.0.0"; }

void FAudioNodeDelay::processMono(float* samples, std::size_t frames) noexcept {
    const std::size_t capacity = ring_.size();
    for (std::size_t i = 0; i < frames; ++i) {
        ring_[write_] = samples[i];
        write_ = write_ + 1 == capacity ? 0 : write_ + 1;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = ring_[read_];
        read_ = read_ + 1 == capacity ? 0 : read_ + 1;
    }
}

int FAudioNodeDelay::setParameter(int id, float value) {
    const bool wasEnabled = isEnabled();
    const int handled = FAudioNode::setParameter(id, value);
    if (handled == 0 && wasEnabled && !(value > 0.0f)) {
        std::fill(ring_.begin(), ring_.end(), 0.0f);
    }
    if (handled == delayTimeId) {
        read_ = wrapIntoRing(static_cast<std::int64_t>(static_cast<float>(write_) - delayTime_.value * sampleRate_),
                             ring_.size());
    }
    return handled;
}

constexpr Setting FAudioNodeRDelay::settings[] = {
    numberSetting(names::delayTime, delayTimeId, 0.0f, longestLineSeconds, 1.0f, "s"),
    numberSetting(names::feedback, feedbackId, 0.0f, 1.0f, 0.5f),
    wholeNumberSetting(names::repeats, repeatsId, echo::minRepeats, echo::maxRepeats, 1),
    numberSetting(names::echoLevel, echoLevelId, 0.0f, 1.0f, 0.8f),
};

FAudioNodeRDelay::FAudioNodeRDelay() : FAudioNodeRDelay(NodeConstructorContext{}) {}

FAudioNodeRDelay::FAudioNodeRDelay(const NodeConstructorContext& context)
    : FAudioNode(context),
      delayTime_(settings[0]),
      feedback_(settings[1]),
      repeats_(settings[2]),
      echoLevel_(settings[3]),
      capacity_(static_cast<std::size_t>(longestLineSeconds * sampleRate_)) {
    registerSettings(settings, {&delayTime_, &feedback_, &repeats_, &echoLevel_});
    const auto delay = static_cast<std::int64_t>(sampleRate_);
    for (Channel& channel : channels_) {
        channel.ring.assign(capacity_, 0.0f);
        channel.read = positionBehind(channel.write, delay, capacity_);
    }
    echo::feedbackForRepeats(1);  // builds the table here rather than on the audio thread
    mono_.set(VariableField::Default, true);
    FAudioNode::setParameter(100, 1.0f);
}

std::string_view FAudioNodeRDelay::getTypeName() const { return "FAudioNodeRDelay"; }

std::string_view FAudioNodeRDelay::getVersion() const { return "1.0.0"; }

void FAudioNodeRDelay::echo(Channel& channel, float* samples, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        const float delayed = channel.ring[channel.read];
        channel.ring[channel.write] = clampSample(samples[i] + feedback_.value * delayed);
        samples[i] = clampSample(samples[i] + echoLevel_.value * delayed);
        channel.write = channel.write + 1 == capacity_ ? 0 : channel.write + 1;
        channel.read = channel.read + 1 == capacity_ ? 0 : channel.read + 1;
    }
}

void FAudioNodeRDelay::processMono(float* samples, std::size_t frames) noexcept { echo(channels_[0], samples, frames); }

void FAudioNodeRDelay::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    echo(channels_[0], left, frames);
    echo(channels_[1], right, frames);
}

int FAudioNodeRDelay::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled == delayTimeId) {
        const auto delay = static_cast<std::int64_t>(delayTime_.value * sampleRate_);
        for (Channel& channel : channels_) {
            channel.read = positionBehind(channel.write, delay, capacity_);
        }
    } else if (handled == repeatsId) {
        feedback_.value = echo::feedbackForRepeats(repeats_.value);
    }
    return handled;
}

}  // namespace kestrane::core::nodes
