/*
 * Carries audio between nodes over shared, numbered FeedbackBus channels. In send mode a node
 * copies its block into the channel's ring, advances the write position and leaves its own samples
 * unchanged. In return mode it mixes an earlier stretch of that ring into its block and moves
 * nothing. The order of the nodes therefore matters: a return that runs before its send hears
 * audio one block older than one that runs after it.
 */
#include "kestrane/nodes/time/VAudioNodeFeedback.hpp"

#include "kestrane/dsp/SampleSanitizer.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/nodes/time/FeedbackBus.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

// The ring index of position, wrapped into [0, ringFrames) also when position is negative.
std::int32_t ringIndex(std::int64_t position) {
    // The remainder takes the sign of position, so -3 stays -3 and needs ringFrames added to
    // become a valid index.
    const std::int64_t remainder = position % FeedbackBus::ringFrames;
    return static_cast<std::int32_t>(remainder < 0 ? remainder + FeedbackBus::ringFrames : remainder);
}

}  // namespace

constexpr Setting VAudioNodeFeedback::settings[] = {
    numberSetting(names::feedbackDelay, delayId, 0.0f, 1000.0f, 0.0f, "ms"),
    numberSetting(names::feedbackReturnLevel, returnLevelId, -1.0f, 1.0f, 1.0f),
    wholeNumberSetting(names::feedbackChannel, channelId, 1, FeedbackBus::channelCount, 1),
    numberSetting(names::feedbackInputLevel, inputLevelId, 0.0f, 1.0f, 0.0f),
    wholeNumberSetting(names::feedbackMode, modeId, returnMode, sendMode, returnMode),
};

VAudioNodeFeedback::VAudioNodeFeedback() : VAudioNodeFeedback(NodeConstructorContext{}) {}

VAudioNodeFeedback::VAudioNodeFeedback(const NodeConstructorContext& context)
    : FAudioNode(context),
      delay_(settings[0]),
      returnLevel_(settings[1]),
      channel_(settings[2]),
      inputLevel_(settings[3]),
      mode_(settings[4]),
      engine_(context.engine) {
    registerSettings(settings, {&delay_, &returnLevel_, &channel_, &inputLevel_, &mode_});
}

// A node in return mode leaves the channel alone, as it does not write to it. The mode at
// destruction decides, and engine_ must still be alive here unless it is null.
VAudioNodeFeedback::~VAudioNodeFeedback() {
    if (mode_.value == sendMode && engine_ != nullptr) {
        engine_->getSlotReleaseQueue().push(channel_.value);
    }
}

std::string_view VAudioNodeFeedback::getTypeName() const { return "VAudioNodeFeedback"; }

std::string_view VAudioNodeFeedback::getVersion() const { return "1.0.2"; }

// Turns milliseconds into frames, rounded to nearest by adding a half before the cast: 1.7 ms at
// 44100 Hz is 74.97 frames, which becomes 75.47 and then 75.
std::int32_t VAudioNodeFeedback::delayFrames() const {
    const float frames = delay_.value * sampleRate_;
    return static_cast<std::int32_t>(std::fma(frames, 0.001f, 0.5f));
}

void VAudioNodeFeedback::send(const float* left, const float* right, std::size_t frames) {
    FeedbackBus::Channel& bus = FeedbackBus::channel(channel_.value);
    const std::int32_t start = bus.writePosition;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int32_t index = ringIndex(static_cast<std::int64_t>(start) + static_cast<std::int64_t>(i));
        bus.left[index] = dsp::sanitizedSample(left[i], dsp::loudestSaneSample);
        if (right != nullptr) {
            bus.right[index] = dsp::sanitizedSample(right[i], dsp::loudestSaneSample);
        }
    }
    // Moves on once, after the whole block is stored, because receive() counts back from this
    // position.
    bus.writePosition = ringIndex(static_cast<std::int64_t>(start) + static_cast<std::int64_t>(frames));
}

void VAudioNodeFeedback::receive(float* left, float* right, std::size_t frames) const {
    const FeedbackBus::Channel& bus = FeedbackBus::channel(channel_.value);
    // The window ends delayFrames() before the write position. With a write position of 1000, 256
    // frames and a delay of 480, it covers 264 to 519. The start can be negative, which
    // ringIndex() wraps.
    const std::int64_t first =
        static_cast<std::int64_t>(bus.writePosition) - static_cast<std::int64_t>(frames) - delayFrames();
    const float returned = returnLevel_.value;
    const float own = inputLevel_.value;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int32_t index = ringIndex(first + static_cast<std::int64_t>(i));
        left[i] = limitSample(returned * bus.left[index] + own * left[i]);
        if (right != nullptr) {
            right[i] = limitSample(returned * bus.right[index] + own * right[i]);
        }
    }
}

void VAudioNodeFeedback::processMono(float* samples, std::size_t frames) noexcept {
    if (mode_.value == sendMode) {
        send(samples, nullptr, frames);
    } else {
        receive(samples, nullptr, frames);
    }
}

void VAudioNodeFeedback::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
    } else if (mode_.value == sendMode) {
        send(left, right, frames);
    } else {
        receive(left, right, frames);
    }
}

}  // namespace kestrane::core::nodes
