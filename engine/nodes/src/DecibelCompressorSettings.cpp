/*
 * Holds a compressor's settings together with the values derived from them, and turns a detector
 * sample into a linear gain. The constructor and set keep the derived values in step with the
 * settings, so gainFor has no settings to convert for each sample except the envelope's own
 * decibels. The envelope belongs to the caller, who must keep it from one call to the next.
 */
#include "kestrane/nodes/DecibelCompressorSettings.hpp"

#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/OwnParameterIds.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr OwnParameter ownParameters[] = {
    {names::ratio, DecibelCompressorSettings::ratioId},   {names::threshold, DecibelCompressorSettings::thresholdId},
    {names::attack, DecibelCompressorSettings::attackId}, {names::release, DecibelCompressorSettings::releaseId},
    {names::knee, DecibelCompressorSettings::kneeId},     {names::makeup, DecibelCompressorSettings::makeupId},
};

}  // namespace

DecibelCompressorSettings::DecibelCompressorSettings(float rate)
    : sampleRate(rate),
      ratio(std::string(names::ratio), 1.0f, 1.0f, 20.0f, "Ratio", 0),
      threshold(std::string(names::threshold), 0.0f, -80.0f, 0.0f, "Threshold (dB)", 1),
      attack(std::string(names::attack), 20.0f, 0.0f, 300.0f, "Attack (ms)", 0),
      release(std::string(names::release), 20.0f, 0.0f, 4000.0f, "Release (ms)", 0),
      knee(std::string(names::knee), 0.0f, 0.0f, 100.0f, "Knee (% of threshold)", 0),
      makeup(std::string(names::makeup), 0.0f, -80.0f, 18.0f, "Makeup gain (dB)", 1) {
    // The knee is a share of the threshold's distance from 0 dB: a threshold of -40 dB with a knee
    // of 50 % gives 20 dB, and a threshold of 0 dB gives no knee at all.
    kneeWidthDb = std::fabs(threshold.value) * knee.getNormalized();
    makeupLinear = dsp::decibelsToGain(makeup.value);
    attackCoef = dsp::smoothingCoefficient(attack.value, sampleRate);
    releaseCoef = dsp::smoothingCoefficient(release.value, sampleRate);
}

int DecibelCompressorSettings::idOf(std::string_view name) { return findOwnParameterId(name, ownParameters); }

bool DecibelCompressorSettings::set(int id, float value) {
    switch (id) {
        case ratioId: ratio.setValueClamped(value); return true;
        // The knee width depends on both settings, so a change of either one recomputes it.
        case thresholdId:
        case kneeId:
            (id == thresholdId ? threshold : knee).setValueClamped(value);
            kneeWidthDb = std::fabs(threshold.value) * knee.getNormalized();
            return true;
        case attackId: attackCoef = dsp::smoothingCoefficient(attack.setValueClamped(value), sampleRate); return true;
        case releaseId: releaseCoef = dsp::smoothingCoefficient(release.setValueClamped(value), sampleRate); return true;
        case makeupId: makeupLinear = dsp::decibelsToGain(makeup.setValueClamped(value)); return true;
        default: return false;
    }
}

// What is smoothed is the gain reduction in dB, not the signal level. It counts attenuation as
// positive, hence the minus sign: a settled envelope of 6 dB with 0 dB makeup gives a gain of
// about 0.5.
float DecibelCompressorSettings::gainFor(float detectorSample, float& envelopeDb) const {
    const float reduction = dsp::gainReductionDb(dsp::levelDb(detectorSample), threshold.value, ratio.value, kneeWidthDb);
    envelopeDb = dsp::smoothEnvelope(envelopeDb, reduction, attackCoef, releaseCoef);
    return dsp::decibelsToGain(-envelopeDb) * makeupLinear;
}

}  // namespace kestrane::core::nodes
