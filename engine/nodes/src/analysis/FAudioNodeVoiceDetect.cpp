#include "kestrane/nodes/analysis/FAudioNodeVoiceDetect.hpp"

#include "analysis/FollowerSettings.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

namespace kestrane::core::nodes {
namespace {}  // namespace

constexpr Setting FAudioNodeVoiceDetect::settings[] = {
    numberSetting(names::followerBackgroundTime, backgroundTimeId, 0.01f, 20.0f, 4.0f, "s").appliedByNode(),
    numberSetting(names::followerVoiceTime, voiceTimeId, 0.01f, 20.0f, 0.75f, "s").appliedByNode(),
    numberSetting(names::followerThreshold, thresholdId, 0.01f, 1.0f, 0.15f).appliedByNode(),
    numberSetting(names::followerMinimumLevel, minimumLevelId, 0.0f, 96.0f, 50.0f, "dB").appliedByNode(),
    wholeNumberSetting(names::voiceDetectIndex, indexId, 0, 100, 0).appliedByNode(),
};

FAudioNodeVoiceDetect::FAudioNodeVoiceDetect() : FAudioNodeVoiceDetect(NodeConstructorContext{}) {}

FAudioNodeVoiceDetect::FAudioNodeVoiceDetect(const NodeConstructorContext& context)
    : FAudioNode(context),
      backgroundTime_(settings[0]),
      voiceTime_(settings[1]),
      threshold_(settings[2]),
      minimumLevel_(settings[3]),
      index_(settings[4]),
      graph_(context.graph),
      follower_(sampleRate_, voiceTime_.value, backgroundTime_.value, threshold_.value, minimumLevel_.value),
      outputName_(names::voiceDetectOutput) {
    registerSettings(settings, {&backgroundTime_, &voiceTime_, &threshold_, &minimumLevel_, &index_});
}

std::string_view FAudioNodeVoiceDetect::getTypeName() const { return "FAudioNodeVoiceDetect"; }

std::string_view FAudioNodeVoiceDetect::getVersion() const { return "1.0.1"; }

int FAudioNodeVoiceDetect::setParameter(int id, float value) {
    const bool wasEnabled = isEnabled();
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        if (handled == enabledId && wasEnabled && !isEnabled()) {
            follower_.resetTalking();
        }
        return handled;
    }
    VariableFloat* followerVariables[4] = {&backgroundTime_, &voiceTime_, &threshold_, &minimumLevel_};
    if (applyFollowerSetting(id, value, backgroundTimeId, followerVariables, follower_)) {
        return id;
    }
    if (id == indexId) {
        outputName_.assign(names::voiceDetectOutput);
        outputName_ += std::to_string(index_.setValueClamped(value));
        return id;
    }
    return -1;
}

void FAudioNodeVoiceDetect::processMono(float* samples, std::size_t frames) noexcept {
    if (follower_.processMono(samples, frames, false) && graph_ != nullptr) {
        graph_->queueParameterValue(outputName_, follower_.isTalking() ? 1.0f : 0.0f);
        graph_->applyParameterCommands();
    }
}

}  // namespace kestrane::core::nodes
