#include "kestrane/nodes/pitch/VAudioNodeVoicetuneWsola.hpp"

#include "kestrane/dsp/ScaleNoteSearch.hpp"
#include "kestrane/dsp/ScaleTables.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrane::core::nodes {
namespace {

using Voicetune = VAudioNodeVoicetuneWsola;

}  // namespace

constexpr Setting VAudioNodeVoicetuneWsola::settings[] = {
    numberSetting(names::inputFrequency, inputFrequencyId, 40.0f, 2500.0f, 40.0f, "Hz"),
    wholeNumberSetting(names::key, keyId, 0, dsp::ScaleTables::keyRows - 1, 0),
    wholeNumberSetting(names::scaleStep, stepOffsetId, 0, 7, 0),
    wholeNumberSetting(names::direction, directionId, dsp::awayFromInput, dsp::upward, dsp::awayFromInput),
    wholeNumberSetting(names::scale, scaleId, dsp::ScaleTables::majorScale, dsp::ScaleTables::chromaticScale,
                       dsp::ScaleTables::majorScale),
    numberSetting(names::tolerance, toleranceId, 0.0f, 100.0f, 30.0f),
    numberSetting(names::holdTime, holdTimeId, 0.0f, 200.0f, 20.0f, "ms"),
    switchSetting(names::manualMode, fixedTargetId, false, SettingRule::onWhenNumberNotZero),
    switchSetting(names::publishTarget, publishId, false, SettingRule::onWhenNumberNotZero),
    textSetting(names::targetOutput, outputNameId),
    numberSetting(names::manualFrequency, fixedFrequencyId, 20.0f, 20000.0f, 20.0f, "Hz"),
    wholeNumberSetting(names::degree, degreeId, 0, 12, 0),
    wholeNumberSetting(names::scaleInterval, intervalId, 1, 8, 1).appliedByNode(),
};

VAudioNodeVoicetuneWsola::VAudioNodeVoicetuneWsola() : VAudioNodeVoicetuneWsola(NodeConstructorContext{}) {}

VAudioNodeVoicetuneWsola::VAudioNodeVoicetuneWsola(const NodeConstructorContext& context)
    : FAudioNode(context),
      inputFrequency_(settings[0]),
      key_(settings[1]),
      stepOffset_(settings[2]),
      direction_(settings[3]),
      scale_(settings[4]),
      tolerance_(settings[5]),
      holdTime_(settings[6]),
      fixedTargetOn_(settings[7]),
      publish_(settings[8]),
      fixedFrequency_(settings[10]),
      degree_(settings[11]),
      interval_(settings[12]),
      graph_(context.graph),
      left_(context.sampleRate, queueCapacity, maxSemitones),
      right_(context.sampleRate, queueCapacity, maxSemitones) {
    registerSettings(settings, {&inputFrequency_, &key_, &stepOffset_, &direction_, &scale_, &tolerance_, &holdTime_,
                                &fixedTargetOn_, &publish_, nullptr, &fixedFrequency_, &degree_, &interval_});
}

std::string_view VAudioNodeVoicetuneWsola::getTypeName() const { return "VAudioNodeVoicetuneWsola"; }

std::string_view VAudioNodeVoicetuneWsola::getVersion() const { return "1.0.1"; }

float VAudioNodeVoicetuneWsola::ratioToSemitones(float ratio) {
    if (ratio == 0.0f || std::isnan(ratio))
        return 0.0f;
    return 12.0f * std::log2(std::abs(ratio));
}

double VAudioNodeVoicetuneWsola::fixedTarget(std::span<const double> row) const {
    if (!intervalChosen_)
        return std::abs(fixedFrequency_.value);
    return dsp::intervalNote(row, fixedFrequency_.value, interval_.value, direction_.value);
}

void VAudioNodeVoicetuneWsola::updateTarget() {
    // The scale is read every block, so a voice can switch it while it runs.
    const std::span<const double> row = dsp::ScaleTables::row(scale_.value, key_.value);
    const float input = inputFrequency_.value;
    double reference = 0.0;
    if (fixedTargetOn_.value) {
        reference = fixedTarget(row);
        lastTarget_ = static_cast<float>(reference);
    } else if (degree_.value != 0) {
        reference = lastTarget_;
    } else {
        reference = dsp::nearestScaleNote(row, input, stepOffset_.value, direction_.value, 0);
        lastTarget_ = static_cast<float>(reference);
    }
    const float cents = tolerance_.value * 0.00083333335f;
    const auto low = static_cast<float>(reference * std::pow(2.0, -cents));
    const auto high = static_cast<float>(reference * std::pow(2.0, cents));
    if (low <= input && input <= high) {
        targetRatio_ = 1.0f;
        return;
    }
    const auto target = static_cast<float>(
        fixedTargetOn_.value ? fixedTarget(row)
                             : dsp::nearestScaleNote(row, input, stepOffset_.value, direction_.value, degree_.value));
    if (target == 0.0f) {
        // A degree lock with no note on the asked side: leave the voice alone.
        targetRatio_ = 1.0f;
        return;
    }
    lastTarget_ = target;
    targetRatio_ = target / input;
    publish(target);
}

void VAudioNodeVoicetuneWsola::publish(float target) {
    if (graph_ == nullptr || !publish_.value)
        return;
    graph_->queueParameterValue(outputName_.empty() ? names::tunedOutput : std::string_view(outputName_), target);
    graph_->applyParameterCommands();
}

float VAudioNodeVoicetuneWsola::advanceHold(std::size_t frames) {
    holdElapsed_ += static_cast<float>(frames) * 1000.0f / sampleRate_;
    if (holdElapsed_ > holdTime_.value || targetRatio_ == 1.0f) {
        appliedRatio_ = targetRatio_;
        holdElapsed_ = 0.0f;
    }
    return std::clamp(ratioToSemitones(appliedRatio_), -maxSemitones, maxSemitones);
}

void VAudioNodeVoicetuneWsola::processMono(float* samples, std::size_t frames) noexcept {
    updateTarget();
    const float semitones = advanceHold(frames);
    left_.push(samples, frames);
    if (left_.chunkReady())
        left_.shiftWaiting(semitones);
    if (left_.available() < frames) {
        std::fill_n(samples, frames, 0.0f);
    } else {
        left_.take(samples, frames);
    }
}

void VAudioNodeVoicetuneWsola::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    updateTarget();
    const float semitones = advanceHold(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left_.push(left[i]);
        right_.push(right[i]);
    }
    if (left_.chunkReady()) {
        left_.shiftWaiting(semitones);
        right_.shiftWaiting(semitones);
    }
    if (std::min(left_.available(), right_.available()) < frames) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    } else {
        left_.take(left, frames);
        right_.take(right, frames);
    }
}

int VAudioNodeVoicetuneWsola::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1)
        return handled;
    switch (id) {
        case intervalId:
            interval_.setValueClamped(value);
            intervalChosen_ = true;
            return id;
        default: return -1;
    }
}

int VAudioNodeVoicetuneWsola::setParameterString(int id, std::string_view text) {
    if (id != outputNameId)
        return FAudioNode::setParameterString(id, text);
    outputName_.assign(text);
    return id;
}

}  // namespace kestrane::core::nodes
