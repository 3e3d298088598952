/*
 * Watches the input level and reports the start and end of speech to the graph as a parameter
 * value of 1 or 0. The follower makes the decision block by block, and a value is queued only when
 * its state changes, not on every block. The parameter's name is prepared when the index is set,
 * so the audio path only reads it.
 */
#include "kestrane/nodes/FAudioNodeVoiceDetect.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/FollowerSettings.hpp"
#include "support/OwnParameterIds.hpp"

namespace kestrane::core::nodes {
namespace {

constexpr OwnParameter ownParameters[] = {
    {names::followerBackgroundTime, FAudioNodeVoiceDetect::backgroundTimeId},
    {names::followerVoiceTime, FAudioNodeVoiceDetect::voiceTimeId},
    {names::followerThreshold, FAudioNodeVoiceDetect::thresholdId},
    {names::followerMinimumLevel, FAudioNodeVoiceDetect::minimumLevelId},
    {names::voiceDetectIndex, FAudioNodeVoiceDetect::indexId},
};

constexpr int enabledId = 0;

}  // namespace

FAudioNodeVoiceDetect::FAudioNodeVoiceDetect() : FAudioNodeVoiceDetect(NodeConstructorContext{}) {}

// The follower is built from sampleRate_ and the settings' values, so those members must be
// declared before it. The output name starts without a number, although index_ starts at 0.
FAudioNodeVoiceDetect::FAudioNodeVoiceDetect(const NodeConstructorContext& context)
    : FAudioNode(context),
      backgroundTime_(std::string(names::followerBackgroundTime), 4.0f, 0.01f, 20.0f, "s"),
      voiceTime_(std::string(names::followerVoiceTime), 0.75f, 0.01f, 20.0f, "s"),
      threshold_(std::string(names::followerThreshold), 0.15f, 0.01f, 1.0f),
      minimumLevel_(std::string(names::followerMinimumLevel), 50.0f, 0.0f, 96.0f, "dB"),
      index_(std::string(names::voiceDetectIndex), 0, 0, 100),
      graph_(context.graph),
      follower_(sampleRate_, voiceTime_.value, backgroundTime_.value, threshold_.value, minimumLevel_.value),
      outputName_(names::voiceDetectOutput) {
    registerVariables({&backgroundTime_, &voiceTime_, &threshold_, &minimumLevel_, &index_});
}

std::string_view FAudioNodeVoiceDetect::getTypeName() const { return "FAudioNodeVoiceDetect"; }

std::string_view FAudioNodeVoiceDetect::getVersion() const { return "1.0.1"; }

int FAudioNodeVoiceDetect::setParameter(int id, float value) {
    const bool wasEnabled = isEnabled();
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        // Reacts only to the step from enabled to disabled, so that a talking state from before
        // the pause does not carry over when the node is enabled again.
        if (handled == enabledId && wasEnabled && !isEnabled()) {
            follower_.resetTalking();
        }
        return handled;
    }
    VariableFloat* settings[4] = {&backgroundTime_, &voiceTime_, &threshold_, &minimumLevel_};
    if (applyFollowerSetting(id, value, backgroundTimeId, settings, follower_)) {
        return id;
    }
    if (id == indexId) {
        // Rebuilt from the bare name each time, or the digits of successive indexes would pile up.
        // Index 3 gives the name followed by 3, and an explicit 0 appends a 0, which differs from
        // the name used before any index was set.
        outputName_.assign(names::voiceDetectOutput);
        outputName_ += std::to_string(index_.setValueClamped(value));
        return id;
    }
    return -1;
}

int FAudioNodeVoiceDetect::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

void FAudioNodeVoiceDetect::processMono(float* samples, std::size_t frames) {
    // The follower stands first in the condition so that it also runs without a graph and keeps
    // its state up to date.
    if (follower_.processMono(samples, frames, false) && graph_ != nullptr) {
        graph_->queueParameterValue(outputName_, follower_.isTalking() ? 1.0f : 0.0f);
        graph_->applyParameterCommands();
    }
}

}  // namespace kestrane::core::nodes
