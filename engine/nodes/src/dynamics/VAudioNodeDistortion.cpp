/*
 * Distorts by a waveshaper table that is rebuilt only when threshold, hardness or asymmetry
 * changes. processMono hands the table, the drive gain, an output factor and the low-pass filter
 * to shapeBlock. updateKnee has to run before buildCurve, since the curve is drawn from
 * thresholdLevel_.
 */
#include "kestrane/nodes/dynamics/VAudioNodeDistortion.hpp"

#include "dynamics/ShapedTone.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting VAudioNodeDistortion::settings[] = {
    numberSetting(names::drive, driveId, 0.0f, 12.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::threshold, thresholdId, -80.0f, 0.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::kneeHardness, hardnessId, 0.0f, 1.0f, 0.0f).appliedByNode(),
    numberSetting(names::makeup, makeupId, 0.0f, 1.0f, 0.0f),
    switchSetting(names::asymmetric, asymmetricId, false).appliedByNode(),
    numberSetting(names::cutoff, cutoffId, 20.0f, 20000.0f, shaping::defaultCutoff, "Hz").appliedByNode(),
    numberSetting(names::resonance, qId, 0.1f, 20.0f, shaping::defaultQ).appliedByNode(),
};

VAudioNodeDistortion::VAudioNodeDistortion() : VAudioNodeDistortion(NodeConstructorContext{}) {}

VAudioNodeDistortion::VAudioNodeDistortion(const NodeConstructorContext& context)
    : FAudioNode(context),
      drive_(settings[0]),
      threshold_(settings[1]),
      hardness_(settings[2]),
      makeup_(settings[3]),
      asymmetric_(settings[4]),
      cutoff_(settings[5]),
      q_(settings[6]),
      lowPass_(shaping::toneFilter(sampleRate_)) {
    updateKnee();
    registerSettings(settings, {&drive_, &threshold_, &hardness_, &makeup_, &asymmetric_, &cutoff_, &q_});
    buildCurve();
}

std::string_view VAudioNodeDistortion::getTypeName() const { return "VAudioNodeDistortion"; }

std::string_view VAudioNodeDistortion::getVersion() const { return "1.0.0"; }

// Leaves the threshold with slope 1 and approaches threshold + 1/c; a hardness of 1 clips at the threshold.
float VAudioNodeDistortion::knee(float input) const {
    const float h = hardness_.value;
    if (!(h < 1.0f)) {
        return thresholdLevel_;
    }
    // A hardness of 0 gives c = 1: with a threshold level of 0.5, an input of 1 comes out near
    // 0.893.
    const auto c = static_cast<float>(std::pow(2.0, 7.0 * h));
    return (1.0f - std::exp((thresholdLevel_ - input) * c)) / c + thresholdLevel_;
}

void VAudioNodeDistortion::updateKnee() {
    thresholdLevel_ = decibelsToLinear(threshold_.value);
    // knee reads thresholdLevel_, so the line above has to come first. The factor brings a shaped
    // full-scale input back to 1: in the same example, 1 / 0.893 is about 1.12.
    makeupFactor_ = 1.0f / knee(1.0f);
}

void VAudioNodeDistortion::buildCurve() {
    auto& t = table_.values;
    // Table index where the knee begins: a threshold level of 0.5 gives 1536. Entries below it
    // stay linear.
    const float kneeStart = 1024.0f * thresholdLevel_ + 1024.0f;
    for (int i = dsp::WaveshaperTable::centre; i < static_cast<int>(dsp::WaveshaperTable::size); ++i) {
        const float u = dsp::WaveshaperTable::inputAt(i);
        t[i] = static_cast<float>(i) >= kneeStart ? knee(u) : u;
    }
    table_.mirrorNegativeHalf();
    // Only after the mirroring may the positive half be replaced with a hard clip; done earlier,
    // the negative half would lose its soft knee too.
    if (asymmetric_.value) {
        for (int i = dsp::WaveshaperTable::centre; i < static_cast<int>(dsp::WaveshaperTable::size); ++i) {
            t[i] = static_cast<float>(i) >= kneeStart ? thresholdLevel_ : dsp::WaveshaperTable::inputAt(i);
        }
    }
}

void VAudioNodeDistortion::processMono(float* samples, std::size_t frames) noexcept {
    // Makeup blends between no correction and the full factor: 0.5 with a factor of 1.12 gives
    // 1.06.
    const float m = makeup_.value;
    shaping::shapeBlock(table_, driveGain_, (1.0f - m) + m * makeupFactor_, lowPass_, samples, frames);
}

int VAudioNodeDistortion::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case driveId: driveGain_ = decibelsToLinear(drive_.setValueClamped(value)); return id;
        case thresholdId:
        case hardnessId:
            (id == thresholdId ? threshold_ : hardness_).setValueClamped(value);
            // Both values shape the curve, so the makeup factor and the whole table are refreshed,
            // in this order.
            updateKnee();
            buildCurve();
            return id;
        case asymmetricId:
            // NaN compares unequal to zero, so it needs its own test to count as off.
            asymmetric_.value = value != 0.0f && !std::isnan(value);
            buildCurve();
            return id;
        case cutoffId: lowPass_.setFrequency(cutoff_.setValueClamped(value)); return id;
        case qId: lowPass_.setQ(q_.setValueClamped(value)); return id;
        default: return -1;
    }
}

}  // namespace kestrane::core::nodes
