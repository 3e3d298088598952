/*
 * Applies a reverb to the signal in place by passing it through a dsp::ReverbModel and limiting
 * the result to full scale. The node's settings are the lasting copy of the parameters, and the
 * model holds what it was last told. The constructor therefore hands over the starting values, and
 * setParameter forwards each later change.
 */
#include "kestrane/nodes/time/FAudioNodeReverb.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::core::nodes {

// The order must match the indices in the constructor. Wet starts at one third and dry at 0.
constexpr Setting FAudioNodeReverb::settings[] = {
    numberSetting(names::wetLevel, wetId, 0.0f, 1.0f, 1.0f / 3.0f),
    numberSetting(names::dryLevel, dryId, 0.0f, 1.0f, 0.0f),
    numberSetting(names::roomSize, roomSizeId, 0.0f, 1.0f, 0.5f),
    numberSetting(names::damping, dampingId, 0.0f, 2.5f, 0.5f),
    numberSetting(names::width, widthId, 0.0f, 5.0f, 1.0f),
    switchSetting(names::freeze, freezeId, false, SettingRule::onAboveHalf),
};

FAudioNodeReverb::FAudioNodeReverb() : FAudioNodeReverb(NodeConstructorContext{}) {}

FAudioNodeReverb::FAudioNodeReverb(const NodeConstructorContext& context)
    : FAudioNode(context),
      wet_(settings[0]),
      dry_(settings[1]),
      roomSize_(settings[2]),
      damping_(settings[3]),
      width_(settings[4]),
      freeze_(settings[5]),
      model_(std::make_unique<dsp::ReverbModel>()) {
    // Settings are registered first, then pushed one by one, so the model begins with the node's
    // defaults instead of its own.
    registerSettings(settings, {&wet_, &dry_, &roomSize_, &damping_, &width_, &freeze_});
    model_->setWet(wet_.value);
    model_->setDry(dry_.value);
    model_->setDamp(damping_.value);
    model_->setRoomSize(roomSize_.value);
    model_->setWidth(width_.value);
    model_->setMode(freeze_.value);
}

std::string_view FAudioNodeReverb::getTypeName() const { return "FAudioNodeReverb"; }

std::string_view FAudioNodeReverb::getVersion() const { return "1.0.0"; }

void FAudioNodeReverb::processMono(float* samples, std::size_t frames) noexcept {
    // The same buffer serves as both inputs and both outputs, so the reverb overwrites the samples
    // it reads.
    model_->processReplace(samples, samples, samples, samples, frames, 1);
    // The limit applies to the finished output alone; the model's own state does not pass through
    // it.
    clampBlock(samples, frames);
}

void FAudioNodeReverb::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    model_->processReplace(left, right, left, right, frames, 1);
    clampBlock(left, frames);
    clampBlock(right, frames);
}

int FAudioNodeReverb::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    // The switch looks at what the base handled, not at the id asked for. A refused id comes back
    // as -1 and reaches the default without touching the model. The other cases forward the stored
    // setting, so node and model agree, while mono has no field in this class and uses the
    // argument.
    switch (handled) {
        case monoId: model_->setSumInputs(value != 0.0f); break;
        case wetId: model_->setWet(wet_.value); break;
        case dryId: model_->setDry(dry_.value); break;
        case roomSizeId: model_->setRoomSize(roomSize_.value); break;
        case dampingId: model_->setDamp(damping_.value); break;
        case widthId: model_->setWidth(width_.value); break;
        case freezeId: model_->setMode(freeze_.value); break;
        default: break;
    }
    return handled;
}

}  // namespace kestrane::core::nodes
