/*
 * Holds the settings of a decibel-domain compressor together with the values derived from them,
 * and computes the gain for one detector sample. The constructor derives these values once, and
 * changed() refreshes the ones that depend on an altered setting. gainFor then uses them without
 * recomputing.
 */
#include "kestrane/nodes/dynamics/DecibelCompressorSettings.hpp"

#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
// The constructor assigns entries by index, so reordering the table would give members the wrong
// ranges.
constexpr Setting DecibelCompressorSettings::table[6] = {
    numberSetting(names::ratio, ratioId, 1.0f, 20.0f, 1.0f, "Ratio"),
    numberSetting(names::threshold, thresholdId, -80.0f, 0.0f, 0.0f, "Threshold (dB)"),
    numberSetting(names::attack, attackId, 0.0f, 300.0f, 20.0f, "Attack (ms)"),
    numberSetting(names::release, releaseId, 0.0f, 4000.0f, 20.0f, "Release (ms)"),
    numberSetting(names::knee, kneeId, 0.0f, 100.0f, 0.0f, "Knee (% of threshold)"),
    numberSetting(names::makeup, makeupId, -80.0f, 18.0f, 0.0f, "Makeup gain (dB)"),
};

DecibelCompressorSettings::DecibelCompressorSettings(float rate)
    : sampleRate(rate),
      ratio(table[0]),
      threshold(table[1]),
      attack(table[2]),
      release(table[3]),
      knee(table[4]),
      makeup(table[5]) {
    kneeWidthDb = std::fabs(threshold.value) * knee.getNormalized();
    makeupLinear = dsp::decibelsToGain(makeup.value);
    attackCoef = dsp::smoothingCoefficient(attack.value, sampleRate);
    releaseCoef = dsp::smoothingCoefficient(release.value, sampleRate);
}

// Call after the new value is stored, because the derived values are read from the members. The
// ratio needs no case, as gainFor uses it directly.
void DecibelCompressorSettings::changed(int id) {
    switch (id) {
        case thresholdId:
        // The knee is a share of the threshold's magnitude: 25 % of -40 dB is 10 dB. A threshold
        // of 0 dB thus has no knee at any percentage.
        case kneeId: kneeWidthDb = std::fabs(threshold.value) * knee.getNormalized(); break;
        case attackId: attackCoef = dsp::smoothingCoefficient(attack.value, sampleRate); break;
        case releaseId: releaseCoef = dsp::smoothingCoefficient(release.value, sampleRate); break;
        case makeupId: makeupLinear = dsp::decibelsToGain(makeup.value); break;
        default: break;
    }
}

// The caller owns the envelope and must pass the same variable for successive samples of a signal.
float DecibelCompressorSettings::gainFor(float detectorSample, float& envelopeDb) const {
    const float reduction =
        dsp::gainReductionDb(dsp::levelDb(detectorSample), threshold.value, ratio.value, kneeWidthDb);
    envelopeDb = dsp::smoothEnvelope(envelopeDb, reduction, attackCoef, releaseCoef);
    // The envelope is a positive reduction, hence the minus sign: 6 dB gives a factor of about 0.5
    // before makeup.
    return dsp::decibelsToGain(-envelopeDb) * makeupLinear;
}

}  // namespace kestrane::core::nodes
