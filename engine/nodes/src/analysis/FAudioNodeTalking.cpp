#include "kestrane/nodes/analysis/FAudioNodeTalking.hpp"

#include "analysis/FollowerSettings.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <algorithm>

namespace kestrane::core::nodes {
namespace {

constexpr std::size_t recordedQuarterSeconds = 40;
constexpr std::size_t preRollQuarterSeconds = 3;

}  // namespace

constexpr Setting FAudioNodeTalking::settings[] = {
    numberSetting(names::followerBackgroundTime, backgroundTimeId, 0.01f, 20.0f, 4.0f, "s").appliedByNode(),
    numberSetting(names::followerVoiceTime, voiceTimeId, 0.01f, 20.0f, 4.0f, "s").appliedByNode(),
    numberSetting(names::followerThreshold, thresholdId, 0.01f, 1.0f, 0.15f).appliedByNode(),
    numberSetting(names::followerMinimumLevel, minimumLevelId, 0.0f, 96.0f, 50.0f, "dB").appliedByNode(),
};

FAudioNodeTalking::FAudioNodeTalking() : FAudioNodeTalking(NodeConstructorContext{}) {}

FAudioNodeTalking::FAudioNodeTalking(const NodeConstructorContext& context)
    : FAudioNode(context),
      backgroundTime_(settings[0]),
      voiceTime_(settings[1]),
      threshold_(settings[2]),
      minimumLevel_(settings[3]),
      follower_(sampleRate_, voiceTime_.value, backgroundTime_.value, threshold_.value, minimumLevel_.value),
      quarterSecond_(std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate_ * 0.25f))),
      recording_(recordedQuarterSeconds * quarterSecond_) {
    registerSettings(settings, {&backgroundTime_, &voiceTime_, &threshold_, &minimumLevel_});
}

std::string_view FAudioNodeTalking::getTypeName() const { return "FAudioNodeTalking"; }

std::string_view FAudioNodeTalking::getVersion() const { return "1.0.1"; }

int FAudioNodeTalking::setParameter(int id, float value) {
    const bool wasEnabled = isEnabled();
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        if (handled == enabledId && wasEnabled && !isEnabled()) {
            playing_.store(false, std::memory_order_release);
            follower_.resetTalking();
            forgetRecording();
        }
        return handled;
    }
    VariableFloat* followerVariables[4] = {&backgroundTime_, &voiceTime_, &threshold_, &minimumLevel_};
    return applyFollowerSetting(id, value, backgroundTimeId, followerVariables, follower_) ? id : -1;
}

void FAudioNodeTalking::processMono(float* samples, std::size_t frames) noexcept {
    bool playing = playing_.load(std::memory_order_acquire);
    const bool changed = follower_.processMono(samples, frames, playing);
    const bool talking = follower_.isTalking();
    if (changed && !talking) {
        // The user has just stopped: play back what was recorded, from the oldest sample on.
        playing = true;
    }
    if (playing) {
        playing = recording_.readSome(samples, frames) == frames;
    } else {
        record(samples, frames);
    }
    if (!talking && !playing) {
        trimToPreRoll();
    }
    playing_.store(playing, std::memory_order_release);
    if (!playing) {
        std::fill_n(samples, frames, 0.0f);
    }
}

void FAudioNodeTalking::record(const float* samples, std::size_t frames) {
    sinceQuarterMark_ = (sinceQuarterMark_ + recording_.writeSome(samples, frames)) % quarterSecond_;
}

void FAudioNodeTalking::trimToPreRoll() {
    const std::size_t preRoll = preRollQuarterSeconds * quarterSecond_ + sinceQuarterMark_;
    if (recording_.size() > preRoll) {
        recording_.skip(recording_.size() - preRoll);
    }
}

void FAudioNodeTalking::forgetRecording() {
    recording_.skip(recording_.size());
    sinceQuarterMark_ = 0;
}

}  // namespace kestrane::core::nodes
