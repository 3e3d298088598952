/*
 * Records the input while someone talks and plays the recording back once they stop. Each block
 * goes first to the follower, whose change from talking to silent starts playback; otherwise the
 * block is written to the chunk ring. The output is silent except during playback, so the live
 * input is not passed on. During pauses the ring is cut to a short pre-roll, which keeps the first
 * syllable of the next utterance.
 */
#include "kestrane/nodes/FAudioNodeTalking.hpp"

#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/FollowerSettings.hpp"
#include "support/OwnParameterIds.hpp"

#include <algorithm>

namespace kestrane::core::nodes {
namespace {

constexpr OwnParameter ownParameters[] = {
    {names::followerBackgroundTime, FAudioNodeTalking::backgroundTimeId},
    {names::followerVoiceTime, FAudioNodeTalking::voiceTimeId},
    {names::followerThreshold, FAudioNodeTalking::thresholdId},
    {names::followerMinimumLevel, FAudioNodeTalking::minimumLevelId},
};

constexpr int enabledId = 0;

}  // namespace

FAudioNodeTalking::FAudioNodeTalking() : FAudioNodeTalking(NodeConstructorContext{}) {}

// The follower and the ring are built from sampleRate_ and the settings' values, so those members
// must be declared ahead of them in the class. The follower takes the voice time before the
// background time, the reverse of the settings array in setParameter.
FAudioNodeTalking::FAudioNodeTalking(const NodeConstructorContext& context)
    : FAudioNode(context),
      backgroundTime_(std::string(names::followerBackgroundTime), 4.0f, 0.01f, 20.0f, "s"),
      voiceTime_(std::string(names::followerVoiceTime), 4.0f, 0.01f, 20.0f, "s"),
      threshold_(std::string(names::followerThreshold), 0.15f, 0.01f, 1.0f),
      minimumLevel_(std::string(names::followerMinimumLevel), 50.0f, 0.0f, 96.0f, "dB"),
      follower_(sampleRate_, voiceTime_.value, backgroundTime_.value, threshold_.value, minimumLevel_.value),
      recording_(sampleRate_) {
    registerVariables({&backgroundTime_, &voiceTime_, &threshold_, &minimumLevel_});
}

std::string_view FAudioNodeTalking::getTypeName() const { return "FAudioNodeTalking"; }

std::string_view FAudioNodeTalking::getVersion() const { return "1.0.1"; }

int FAudioNodeTalking::setParameter(int id, float value) {
    const bool wasEnabled = isEnabled();
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        // Only the step from enabled to disabled clears the state; disabling twice does nothing
        // more. All three parts go together, so enabling again starts with an empty ring and no
        // playback pending.
        if (handled == enabledId && wasEnabled && !isEnabled()) {
            playing_.store(false, std::memory_order_release);
            follower_.resetTalking();
            recording_.reset();
        }
        return handled;
    }
    VariableFloat* settings[4] = {&backgroundTime_, &voiceTime_, &threshold_, &minimumLevel_};
    return applyFollowerSetting(id, value, backgroundTimeId, settings, follower_) ? id : -1;
}

int FAudioNodeTalking::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

void FAudioNodeTalking::processMono(float* samples, std::size_t frames) {
    bool playing = playing_.load(std::memory_order_acquire);
    // Must run before samples is overwritten below, since the follower needs the live input even
    // during playback.
    const bool changed = follower_.processMono(samples, frames, playing);
    const bool talking = follower_.isTalking();
    if (changed && !talking) {
        // The user has just stopped: play back what was recorded, from the oldest chunk on.
        recording_.dropCurrent();
        playing = true;
    }
    if (playing) {
        // play may fill only part of the block, so the rest has to be silent beforehand.
        std::fill_n(samples, frames, 0.0f);
        playing = recording_.play(samples, frames);
    } else {
        recording_.write(samples, frames);
    }
    if (!talking && !playing) {
        recording_.trimToPreRoll();
    }
    playing_.store(playing, std::memory_order_release);
    if (!playing) {
        std::fill_n(samples, frames, 0.0f);
    }
}

}  // namespace kestrane::core::nodes
