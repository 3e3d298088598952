/*
 * Produces repeating echoes: each channel has a ring whose delayed sample is mixed into the output
 * and also fed back into the ring with the new input. The feedback decides how fast the repeats
 * die away, and it can be set directly or derived from a number of repeats. Both settings write
 * the same feedback value, so the one set last counts.
 */
#include "kestrane/nodes/time/FAudioNodeRDelay.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"
#include "time/DelayRing.hpp"
#include "time/EchoFrame.hpp"
#include "time/EchoRepeats.hpp"

#include <array>
#include <string>

namespace kestrane::core::nodes {

// The constructor binds the fields to these entries by index. The default feedback of 0.5 stays in
// force until either the feedback or the repeats are set.
constexpr Setting FAudioNodeRDelay::settings[] = {
    numberSetting(names::delayTime, delayTimeId, 0.0f, delayring::longestSeconds, 1.0f, "s"),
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
      capacity_(static_cast<std::size_t>(delayring::longestSeconds * sampleRate_)) {
    registerSettings(settings, {&delayTime_, &feedback_, &repeats_, &echoLevel_});
    // One second, the same as the default of the delay setting.
    const auto delay = static_cast<std::int64_t>(sampleRate_);
    for (Channel& channel : channels_) {
        channel.ring.assign(capacity_, 0.0f);
        channel.read = delayring::positionBehind(channel.write, delay, capacity_);
    }
    echo::feedbackForRepeats(1);  // builds the table here rather than on the audio thread
    mono_.set(VariableField::Default, true);
    FAudioNode::setParameter(100, 1.0f);
}

std::string_view FAudioNodeRDelay::getTypeName() const { return "FAudioNodeRDelay"; }

std::string_view FAudioNodeRDelay::getVersion() const { return "1.0.0"; }

void FAudioNodeRDelay::echo(Channel& channel, float* samples, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        // The level heard and the level fed back are independent. With input 0.5, delayed sample
        // 0.4, feedback 0.5 and echo level 0.8, the ring stores 0.7 and the output is 0.82.
        samples[i] = echo::echoFrame(samples[i], channel.ring[channel.read], feedback_.value, echoLevel_.value,
                                     channel.ring[channel.write]);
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
        // Each read position is derived from its own channel's write position, because processMono
        // advances the first channel alone and the two can drift apart.
        for (Channel& channel : channels_) {
            channel.read = delayring::positionBehind(channel.write, delay, capacity_);
        }
    } else if (handled == repeatsId) {
        // Two repeats give a feedback of 0.1, so the second is down to 1 %. This replaces a
        // feedback set earlier, while a later feedback setting leaves the stored number of repeats
        // as it is.
        feedback_.value = echo::feedbackForRepeats(repeats_.value);
    }
    return handled;
}

}  // namespace kestrane::core::nodes
