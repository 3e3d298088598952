/*
 * Runs audio through a granulator engine in place and clamps the result. The node's variables are
 * not read by the engine directly: copyIntoSettings gathers them into settings_, the plain struct
 * passed along with each block. The constructor fills that struct once and setParameter refills it
 * after a handled change, so a value changed between two blocks applies from the next one.
 */
#include "kestrane/nodes/time/VAudioNodeGranulator.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

using Granulator = VAudioNodeGranulator;
using Settings = dsp::GrainParameters;

}  // namespace

// The constructor picks rows by number, so a row inserted or moved here also means changing the
// indices there.
constexpr Setting VAudioNodeGranulator::settings[] = {
    numberSetting(names::inputGain, inputGainId, 0.0f, 1.0f, 1.0f),
    numberSetting(names::mix, mixId, 0.0f, 1.0f, 1.0f),
    wholeNumberSetting(names::grainCount, grainCountId, 0, dsp::GranulatorEngine::kGrainVoices, 1),
    numberSetting(names::lengthBase, lengthBaseId, 5.0f, 500.0f, 25.0f),
    numberSetting(names::lengthRange, lengthRangeId, 5.0f, 500.0f, 65.0f),
    numberSetting(names::envelopeBase, envelopeBaseId, 0.0f, 1.0f, 0.2f),
    numberSetting(names::envelopeRange, envelopeRangeId, 0.0f, 1.0f, 0.5f),
    numberSetting(names::offsetBase, offsetBaseId, 1.0f, 42.0f, 6.0f),
    numberSetting(names::offsetRange, offsetRangeId, 1.0f, 42.0f, 12.0f),
    switchSetting(names::pitchVariation, pitchVariationId, false, SettingRule::onWhenNumberNotZero),
    switchSetting(names::randomDraw, randomDrawId, true, SettingRule::onWhenNumberNotZero),
    numberSetting(names::pitchSpread, pitchSpreadId, 0.0f, 1.0f, 0.0f),
    numberSetting(names::pitchCentre, pitchCentreId, 0.0f, 1.0f, 0.0f),
    numberSetting(names::balanceCentre, balanceCentreId, -1.0f, 1.0f, 0.0f),
    numberSetting(names::balanceSpread, balanceSpreadId, 0.0f, 1.0f, 0.0f),
    numberSetting(names::envelopeShape1, envelopeShape1Id, 0.0f, 1.0f, 0.6f),
    numberSetting(names::envelopeShape2, envelopeShape2Id, 0.0f, 1.0f, 0.4f),
};

VAudioNodeGranulator::VAudioNodeGranulator() : VAudioNodeGranulator(NodeConstructorContext{}) {}

// floats_ leaves out rows 2, 9 and 10, the grain count and the two switches, so its indices fall
// behind the table's: row 3 is floats_[2] and row 11 is floats_[8]. The list for registerSettings
// puts those three back in their places to follow the table's order. Some fields have other names
// than their settings: envelopeShape1 feeds sustainShape and envelopeShape2 feeds attackShape.
VAudioNodeGranulator::VAudioNodeGranulator(const NodeConstructorContext& context)
    : FAudioNode(context),
      engine_(chunkFrames, sampleRate_),
      floats_{{{VariableFloat(settings[0]), &Settings::inputGain},
               {VariableFloat(settings[1]), &Settings::mix},
               {VariableFloat(settings[3]), &Settings::sizeBase},
               {VariableFloat(settings[4]), &Settings::sizeRandom},
               {VariableFloat(settings[5]), &Settings::amplitudeBase},
               {VariableFloat(settings[6]), &Settings::amplitudeRandom},
               {VariableFloat(settings[7]), &Settings::delayBase},
               {VariableFloat(settings[8]), &Settings::delayRandom},
               {VariableFloat(settings[11]), &Settings::pitchSpread},
               {VariableFloat(settings[12]), &Settings::pitchCentre},
               {VariableFloat(settings[13]), &Settings::pan},
               {VariableFloat(settings[14]), &Settings::panSpread},
               {VariableFloat(settings[15]), &Settings::sustainShape},
               {VariableFloat(settings[16]), &Settings::attackShape}}},
      grainCount_(settings[2]),
      pitchVariation_(settings[9]),
      randomDraw_(settings[10]) {
    registerSettings(
        settings, {&floats_[0].variable, &floats_[1].variable, &grainCount_, &floats_[2].variable, &floats_[3].variable,
                   &floats_[4].variable, &floats_[5].variable, &floats_[6].variable, &floats_[7].variable,
                   &pitchVariation_, &randomDraw_, &floats_[8].variable, &floats_[9].variable, &floats_[10].variable,
                   &floats_[11].variable, &floats_[12].variable, &floats_[13].variable});
    // Without this call the engine would not get the table's defaults until the first handled
    // setParameter.
    copyIntoSettings();
}

std::string_view VAudioNodeGranulator::getTypeName() const { return "VAudioNodeGranulator"; }

std::string_view VAudioNodeGranulator::getVersion() const { return "1.1.0"; }

// Each entry of floats_ pairs a variable with a pointer to its struct member, so a new float
// setting needs an entry there but no new line here. The count and the switches are not in floats_
// and are copied by name.
void VAudioNodeGranulator::copyIntoSettings() {
    for (const FloatSetting& setting : floats_) {
        settings_.*setting.field = setting.variable.value;
    }
    settings_.grainCount = grainCount_.value;
    settings_.glide = pitchVariation_.value;
    settings_.randomise = randomDraw_.value;
}

void VAudioNodeGranulator::processMono(float* samples, std::size_t frames) noexcept {
    // Input and output are the same buffer, so the dry signal is gone after this call and any
    // mixing has to happen inside the engine.
    engine_.processMono(samples, samples, frames, settings_);
    clampBlock(samples, frames);
}

void VAudioNodeGranulator::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    engine_.processStereo(left, right, left, right, frames, settings_);
    clampBlock(left, frames);
    clampBlock(right, frames);
}

// The base class call comes first because the copy reads the variables, not the value argument. A
// result of -1 leaves settings_ as it was.
int VAudioNodeGranulator::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        copyIntoSettings();  // a score of copies: simpler than finding the one field
    }
    return handled;
}

}  // namespace kestrane::core::nodes
