/*
 * Adapts a granular synthesis engine to the node interface. Float parameters live in a table,
 * floats_, whose rows tie an id and a ranged variable to a field of the engine's settings; one
 * integer and two switches are handled separately. Values are held twice, in the variables and in
 * settings_, and setParameter updates both together. The process methods pass the audio buffers
 * and settings_ straight to engine_.
 */
#include "kestrane/nodes/VAudioNodeGranulator.hpp"

#include "NodeSettings.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"

#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

using Granulator = VAudioNodeGranulator;
using Settings = dsp::GrainParameters;

// The 17 names are the 14 rows of floats_ plus grain count, pitch variation and random draw. A new
// parameter needs the array size raised here as well as a row or case that handles its id.
constexpr std::array<NamedId, 17> ownIds{{{names::inputGain, Granulator::inputGainId},
                                          {names::mix, Granulator::mixId},
                                          {names::grainCount, Granulator::grainCountId},
                                          {names::lengthBase, Granulator::lengthBaseId},
                                          {names::lengthRange, Granulator::lengthRangeId},
                                          {names::envelopeBase, Granulator::envelopeBaseId},
                                          {names::envelopeRange, Granulator::envelopeRangeId},
                                          {names::offsetBase, Granulator::offsetBaseId},
                                          {names::offsetRange, Granulator::offsetRangeId},
                                          {names::pitchVariation, Granulator::pitchVariationId},
                                          {names::randomDraw, Granulator::randomDrawId},
                                          {names::pitchSpread, Granulator::pitchSpreadId},
                                          {names::pitchCentre, Granulator::pitchCentreId},
                                          {names::balanceCentre, Granulator::balanceCentreId},
                                          {names::balanceSpread, Granulator::balanceSpreadId},
                                          {names::envelopeShape1, Granulator::envelopeShape1Id},
                                          {names::envelopeShape2, Granulator::envelopeShape2Id}}};

// Builds a table variable; leaving out the limits gives the range 0 to 1.
VariableFloat settingVariable(std::string_view name, float defaultValue, float minimum = 0.0f, float maximum = 1.0f) {
    return VariableFloat(std::string(name), defaultValue, minimum, maximum);
}

// Any non-zero number counts as on, including 0.2 and negative values. NaN needs its own test
// because it compares unequal to 0 and would otherwise switch the option on.
bool isOn(float value) { return value != 0.0f && !std::isnan(value); }

}  // namespace

VAudioNodeGranulator::VAudioNodeGranulator() : VAudioNodeGranulator(NodeConstructorContext{}) {}

// Each row's third entry is a pointer to the settings field that the variable feeds. Setting and
// field names differ in places: the offsets feed the delay fields, and envelope shapes 1 and 2
// feed sustainShape and attackShape, so check the row before renaming or swapping anything.
VAudioNodeGranulator::VAudioNodeGranulator(const NodeConstructorContext& context)
    : FAudioNode(context),
      engine_(chunkFrames, sampleRate_),
      floats_{{{inputGainId, settingVariable(names::inputGain, 1.0f), &Settings::inputGain},
               {mixId, settingVariable(names::mix, 1.0f), &Settings::mix},
               {lengthBaseId, settingVariable(names::lengthBase, 25.0f, 5.0f, 500.0f), &Settings::sizeBase},
               {lengthRangeId, settingVariable(names::lengthRange, 65.0f, 5.0f, 500.0f), &Settings::sizeRandom},
               {envelopeBaseId, settingVariable(names::envelopeBase, 0.2f), &Settings::amplitudeBase},
               {envelopeRangeId, settingVariable(names::envelopeRange, 0.5f), &Settings::amplitudeRandom},
               {offsetBaseId, settingVariable(names::offsetBase, 6.0f, 1.0f, 42.0f), &Settings::delayBase},
               {offsetRangeId, settingVariable(names::offsetRange, 12.0f, 1.0f, 42.0f), &Settings::delayRandom},
               {pitchSpreadId, settingVariable(names::pitchSpread, 0.0f), &Settings::pitchSpread},
               {pitchCentreId, settingVariable(names::pitchCentre, 0.0f), &Settings::pitchCentre},
               {balanceCentreId, settingVariable(names::balanceCentre, 0.0f, -1.0f, 1.0f), &Settings::pan},
               {balanceSpreadId, settingVariable(names::balanceSpread, 0.0f), &Settings::panSpread},
               {envelopeShape1Id, settingVariable(names::envelopeShape1, 0.6f), &Settings::sustainShape},
               {envelopeShape2Id, settingVariable(names::envelopeShape2, 0.4f), &Settings::attackShape}}},
      grainCount_(std::string(names::grainCount), 1, 0, dsp::GranulatorEngine::kGrainVoices),
      pitchVariation_(std::string(names::pitchVariation), false),
      randomDraw_(std::string(names::randomDraw), true) {
    // The variables sit inside table rows, so they are registered one at a time, in table order.
    for (FloatSetting& setting : floats_) {
        registerVariables({&setting.variable});
    }
    registerVariables({&grainCount_, &pitchVariation_, &randomDraw_});
    // Without this, the engine would run on the initial contents of settings_ until each parameter
    // had been set once.
    copyIntoSettings();
}

std::string_view VAudioNodeGranulator::getTypeName() const { return "VAudioNodeGranulator"; }

std::string_view VAudioNodeGranulator::getVersion() const { return "1.1.0"; }

// Brings settings_ in line with the variables' current values. It reads the variables directly, so
// code that changes one without going through setParameter would have to call this again.
void VAudioNodeGranulator::copyIntoSettings() {
    for (const FloatSetting& setting : floats_) {
        // The pointer to member selects the field, so one loop serves all float settings.
        settings_.*setting.field = setting.variable.value;
    }
    settings_.grainCount = grainCount_.value;
    settings_.glide = pitchVariation_.value;
    settings_.randomise = randomDraw_.value;
}

// Finds the table row by linear search and returns null for an id that is not a float setting. The
// pointer refers to a row owned by the node, so the caller must not free it.
VAudioNodeGranulator::FloatSetting* VAudioNodeGranulator::findFloat(int id) {
    for (FloatSetting& setting : floats_) {
        if (setting.id == id) {
            return &setting;
        }
    }
    return nullptr;
}

void VAudioNodeGranulator::processMono(float* samples, std::size_t frames) noexcept {
    // The same buffer is passed as source and destination, so the engine works in place.
    engine_.processMono(samples, samples, frames, settings_);
}

void VAudioNodeGranulator::processStereo(float* left, float* right, std::size_t frames) noexcept {
    // In mono operation the block goes through the shared mono route and must not reach the stereo
    // engine call as well.
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    engine_.processStereo(left, right, left, right, frames, settings_);
}

int VAudioNodeGranulator::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    // A null result is not yet a failure: the id may still be one of the three settings handled in
    // the switch.
    if (FloatSetting* setting = findFloat(id)) {
        // The engine field receives the clamped value, so it stays equal to the variable and
        // within its range.
        settings_.*setting->field = setting->variable.setValueClamped(value);
        return id;
    }
    switch (id) {
        // The upper limit is the engine's voice count, and 0 is a permitted value.
        case grainCountId: settings_.grainCount = grainCount_.setValueClamped(value); return id;
        // The assignment runs from right to left, so the variable and the engine field take the
        // same on or off state.
        case pitchVariationId: settings_.glide = pitchVariation_.value = isOn(value); return id;
        case randomDrawId: settings_.randomise = randomDraw_.value = isOn(value); return id;
        default: return -1;
    }
}

int VAudioNodeGranulator::getParameterId(std::string_view name) const {
    return baseOrOwnId(FAudioNode::getParameterId(name), ownIds, name);
}

}  // namespace kestrane::core::nodes
