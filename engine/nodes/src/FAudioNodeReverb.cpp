/*
 * Implements two nodes: a room reverb that passes its settings on to a reverb model and clamps the
 * model's output, and a stereo panner with smoothed gains. In both, setParameter does the work of
 * deriving or forwarding values, so processing uses what is ready. FAudioNode gets the first look
 * at ids and names, and the nodes' own settings follow when it does not know them.
 */
#include "kestrane/nodes/FAudioNodeReverb.hpp"

#include "NodeSettings.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr std::array<NamedId, 6> reverbIds{{{names::wetLevel, FAudioNodeReverb::wetId},
                                            {names::dryLevel, FAudioNodeReverb::dryId},
                                            {names::roomSize, FAudioNodeReverb::roomSizeId},
                                            {names::damping, FAudioNodeReverb::dampingId},
                                            {names::width, FAudioNodeReverb::widthId},
                                            {names::freeze, FAudioNodeReverb::freezeId}}};
constexpr std::array<NamedId, 2> panIds{{{names::pan, FAudioNodePan::panId},
                                         {names::smoothingTime, FAudioNodePan::smoothingTimeId}}};

// The id under which the base class handles the mono attribute. The reverb compares against it to
// notice a change, so the two must stay equal.
constexpr int monoId = 100;

void clampBlock(float* samples, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = clampSample(samples[i]);
    }
}

}  // namespace

FAudioNodeReverb::FAudioNodeReverb() : FAudioNodeReverb(NodeConstructorContext{}) {}

FAudioNodeReverb::FAudioNodeReverb(const NodeConstructorContext& context)
    : FAudioNode(context),
      wet_(std::string(names::wetLevel), 1.0f / 3.0f, 0.0f, 1.0f),
      dry_(std::string(names::dryLevel), 0.0f, 0.0f, 1.0f),
      roomSize_(std::string(names::roomSize), 0.5f, 0.0f, 1.0f),
      damping_(std::string(names::damping), 0.5f, 0.0f, 2.5f),
      width_(std::string(names::width), 1.0f, 0.0f, 5.0f),
      freeze_(std::string(names::freeze), false),
      model_(std::make_unique<dsp::ReverbModel>()) {
    registerVariables({&wet_, &dry_, &roomSize_, &damping_, &width_, &freeze_});
    // The model keeps its own copy of each setting, so the defaults are handed over here; later
    // changes reach it through setParameter.
    model_->setWet(wet_.value);
    model_->setDry(dry_.value);
    model_->setDamp(damping_.value);
    model_->setRoomSize(roomSize_.value);
    model_->setWidth(width_.value);
    model_->setMode(freeze_.value);
}

std::string_view FAudioNodeReverb::getTypeName() const { return "FAudioNodeReverb"; }

std::string_view FAudioNodeReverb::getVersion() const { return "1.0.0"; }

void FAudioNodeReverb::processMono(float* samples, std::size_t frames) {
    model_->processReplace(samples, samples, samples, samples, frames, 1);
    // Clamping touches the output buffer after the model has run, so the tail held inside the
    // model is not limited by it.
    clampBlock(samples, frames);
}

void FAudioNodeReverb::processStereo(float* left, float* right, std::size_t frames) {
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
    if (handled != -1) {
        // The base class has dealt with the attribute for the node, but the model has a switch of
        // its own for summing its inputs and must be told before the early return.
        if (handled == monoId) {
            model_->setSumInputs(value != 0.0f);
        }
        return handled;
    }
    switch (id) {
        // setValueClamped returns the value it kept, so the model gets the clamped setting: a wet
        // level of 1.5 reaches it as 1.
        case wetId: model_->setWet(wet_.setValueClamped(value)); return id;
        case dryId: model_->setDry(dry_.setValueClamped(value)); return id;
        case roomSizeId: model_->setRoomSize(roomSize_.setValueClamped(value)); return id;
        case dampingId: model_->setDamp(damping_.setValueClamped(value)); return id;
        case widthId: model_->setWidth(width_.setValueClamped(value)); return id;
        case freezeId:
            // Exactly 0.5 leaves freeze off.
            freeze_.value = value > 0.5f;
            model_->setMode(freeze_.value);
            return id;
        default: return -1;
    }
}

int FAudioNodeReverb::getParameterId(std::string_view name) const {
    return baseOrOwnId(FAudioNode::getParameterId(name), reverbIds, name);
}

FAudioNodePan::FAudioNodePan() : FAudioNodePan(NodeConstructorContext{}) {}

FAudioNodePan::FAudioNodePan(const NodeConstructorContext& context)
    : FAudioNode(context),
      pan_(std::string(names::pan), 0.0f, -1.0f, 1.0f),
      smoothingTime_(std::string(names::smoothingTime), 0.0f, 0.0f, 100.0f, "ms") {
    registerVariables({&pan_, &smoothingTime_});
    // The targets and the coefficient are derived once from the defaults, because setParameter
    // refreshes them only when their own setting is set.
    updateTargets();
    coefficient_ = smoothingCoefficient(smoothingTime_.value, sampleRate_);
}

std::string_view FAudioNodePan::getTypeName() const { return "FAudioNodePan"; }

std::string_view FAudioNodePan::getVersion() const { return "1.0.0"; }

// Maps pan from [-1, 1] to an angle from 0 to a quarter turn, so the squares of the two gains add
// up to 1 at each position (equal power). The centre gives pi / 4 and about 0.707 on both sides;
// -1 gives 1 on the left and 0 on the right.
void FAudioNodePan::updateTargets() {
    const auto angle = static_cast<float>((pan_.value + 1.0f) * (std::numbers::pi / 4.0));
    targetLeft_ = std::cos(angle);
    targetRight_ = std::sin(angle);
}

// With a single channel there is nothing to pan between, so the buffer passes unchanged.
void FAudioNodePan::processMono(float*, std::size_t) {}

void FAudioNodePan::processStereo(float* left, float* right, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        // Each frame covers the share 1 - coefficient of the remaining way: with 0.9, a gain of 0
        // heading for 1 becomes 0.1, then 0.19. A coefficient of 0 would jump at once. The gains
        // are members, so a glide continues across blocks.
        gainLeft_ = coefficient_ * gainLeft_ + (1.0f - coefficient_) * targetLeft_;
        gainRight_ = coefficient_ * gainRight_ + (1.0f - coefficient_) * targetRight_;
        // Each channel is only scaled, never mixed into the other: a full pan to the left fades
        // the right input out instead of moving it over.
        left[i] *= gainLeft_;
        right[i] *= gainRight_;
    }
}

int FAudioNodePan::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case panId:
            pan_.setValueClamped(value);
            // Only the targets move here; processStereo brings the gains to them, which avoids a
            // jump in level while smoothing is on.
            updateTargets();
            return id;
        case smoothingTimeId:
            coefficient_ = smoothingCoefficient(smoothingTime_.setValueClamped(value), sampleRate_);
            return id;
        default:
            return -1;
    }
}

int FAudioNodePan::getParameterId(std::string_view name) const {
    return baseOrOwnId(FAudioNode::getParameterId(name), panIds, name);
}

}  // namespace kestrane::core::nodes
