#include "kestrane/nodes/dynamics/FAudioNodeOverdrive.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr float defaultCutoff = 15000.0f;
constexpr float defaultQ = 0.70710677f;

dsp::BiquadFilter toneFilter(float sampleRate) {
    return dsp::BiquadFilter(defaultCutoff, 0.0f, defaultQ, dsp::LowPass, sampleRate);
}

// The table curve, then the gain, then the tone filter, limited to [-1, 1].
void shapeBlock(const WaveshaperTable& table, float drive, float gain, dsp::BiquadFilter& filter, float* samples,
                std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = table.lookup(samples[i], drive) * gain;
    }
    filter.process(samples, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = clampSample(samples[i]);
    }
}

}  // namespace

constexpr Setting FAudioNodeOverdrive::settings[] = {
    numberSetting(names::threshold, thresholdId, 0.0001f, 1.0f, 1.0f),
    numberSetting(names::mix, mixId, 0.0f, 1.0f, 1.0f),
};

FAudioNodeOverdrive::FAudioNodeOverdrive() : FAudioNodeOverdrive(NodeConstructorContext{}) {}

FAudioNodeOverdrive::FAudioNodeOverdrive(const NodeConstructorContext& context)
    : FAudioNode(context), threshold_(settings[0]), mix_(settings[1]) {
    registerSettings(settings, {&threshold_, &mix_});
}

std::string_view FAudioNodeOverdrive::getTypeName() const { return "FAudioNodeOverdrive"; }

std::string_view FAudioNodeOverdrive::getVersion() const { return "1.0.0"; }

void FAudioNodeOverdrive::processMono(float* samples, std::size_t frames) noexcept {
    const float t = threshold_.value;
    const float wet = mix_.value;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        samples[i] = clampSample(wet * (std::clamp(x, -t, t) / t) + (x - wet * x));
    }
}

constexpr Setting VAudioNodeOverdrive::settings[] = {
    numberSetting(names::drive, driveId, 0.0f, 12.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::curveAmount, amountId, 0.0f, 1.0f, 0.5f).appliedByNode(),
    wholeNumberSetting(names::curve, curveId, 0, 1, 0).appliedByNode(),
    numberSetting(names::cutoff, cutoffId, 20.0f, 20000.0f, defaultCutoff, "Hz").appliedByNode(),
    numberSetting(names::resonance, qId, 0.1f, 20.0f, defaultQ).appliedByNode(),
    numberSetting(names::outputLevel, levelId, 0.0f, 1.0f, 1.0f),
};

VAudioNodeOverdrive::VAudioNodeOverdrive() : VAudioNodeOverdrive(NodeConstructorContext{}) {}

VAudioNodeOverdrive::VAudioNodeOverdrive(const NodeConstructorContext& context)
    : FAudioNode(context),
      drive_(settings[0]),
      amount_(settings[1]),
      curve_(settings[2]),
      cutoff_(settings[3]),
      q_(settings[4]),
      level_(settings[5]),
      lowPass_(toneFilter(sampleRate_)) {
    buildCurve();
    registerSettings(settings, {&drive_, &amount_, &curve_, &cutoff_, &q_, &level_});
}

std::string_view VAudioNodeOverdrive::getTypeName() const { return "VAudioNodeOverdrive"; }

std::string_view VAudioNodeOverdrive::getVersion() const { return "1.0.0"; }

void VAudioNodeOverdrive::buildCurve() {
    auto& t = table_.values;
    if (curve_.value == 0) {
        // Rational soft clipper: amount 0.5 is the identity, towards 1 a steeper knee.
        const auto k = static_cast<float>(1.98 * amount_.value - 0.99);
        const double c = 2.0 * k / (1.0 - k);
        for (int i = WaveshaperTable::centre; i < static_cast<int>(WaveshaperTable::size); ++i) {
            const double u = WaveshaperTable::inputAt(i);
            t[i] = static_cast<float>((u + u * c) / (c * std::abs(u) + 1.0));
        }
        table_.mirrorNegativeHalf();
        return;
    }
    // Double cubic: v - v^3 / 3 applied twice, normalised at the knee; it folds back beyond b = 1.
    const auto b = static_cast<float>(amount_.value * 1.7320508075688772);
    if (b == 0.0f) {
        for (int j = 0; j < static_cast<int>(WaveshaperTable::size); ++j) {
            t[j] = WaveshaperTable::inputAt(j);
        }
        return;
    }
    const auto cubic = [](double v) { return v - v * v * v / 3.0; };
    const auto normaliser = static_cast<float>(1.0 / cubic(std::min(b, 1.0f)));
    const float increment = b / 1024.0f;
    double v = -b;
    for (float& entry : t) {
        const auto inner = static_cast<float>(normaliser * cubic(static_cast<float>(v)));
        entry = static_cast<float>(normaliser * cubic(inner * b));
        v += increment;
    }
}

void VAudioNodeOverdrive::processMono(float* samples, std::size_t frames) noexcept {
    shapeBlock(table_, driveGain_, level_.value, lowPass_, samples, frames);
}

int VAudioNodeOverdrive::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case driveId: driveGain_ = decibelsToLinear(drive_.setValueClamped(value)); return id;
        case amountId:
            amount_.setValueClamped(value);
            buildCurve();
            return id;
        case curveId:
            curve_.setValueClamped(value);
            buildCurve();
            return id;
        case cutoffId: lowPass_.setFrequency(cutoff_.setValueClamped(value)); return id;
        case qId: lowPass_.setQ(q_.setValueClamped(value)); return id;
        default: return -1;
    }
}

constexpr Setting VAudioNodeDistortion::settings[] = {
    numberSetting(names::drive, driveId, 0.0f, 12.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::threshold, thresholdId, -80.0f, 0.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::kneeHardness, hardnessId, 0.0f, 1.0f, 0.0f).appliedByNode(),
    numberSetting(names::makeup, makeupId, 0.0f, 1.0f, 0.0f),
    switchSetting(names::asymmetric, asymmetricId, false).appliedByNode(),
    numberSetting(names::cutoff, cutoffId, 20.0f, 20000.0f, defaultCutoff, "Hz").appliedByNode(),
    numberSetting(names::resonance, qId, 0.1f, 20.0f, defaultQ).appliedByNode(),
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
      lowPass_(toneFilter(sampleRate_)) {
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
    const auto c = static_cast<float>(std::pow(2.0, 7.0 * h));
    return (1.0f - std::exp((thresholdLevel_ - input) * c)) / c + thresholdLevel_;
}

void VAudioNodeDistortion::updateKnee() {
    thresholdLevel_ = decibelsToLinear(threshold_.value);
    makeupFactor_ = 1.0f / knee(1.0f);
}

void VAudioNodeDistortion::buildCurve() {
    auto& t = table_.values;
    const float kneeStart = 1024.0f * thresholdLevel_ + 1024.0f;
    for (int i = WaveshaperTable::centre; i < static_cast<int>(WaveshaperTable::size); ++i) {
        const float u = WaveshaperTable::inputAt(i);
        t[i] = static_cast<float>(i) >= kneeStart ? knee(u) : u;
    }
    table_.mirrorNegativeHalf();
    if (asymmetric_.value) {
        for (int i = WaveshaperTable::centre; i < static_cast<int>(WaveshaperTable::size); ++i) {
            t[i] = static_cast<float>(i) >= kneeStart ? thresholdLevel_ : WaveshaperTable::inputAt(i);
        }
    }
}

void VAudioNodeDistortion::processMono(float* samples, std::size_t frames) noexcept {
    const float m = makeup_.value;
    shapeBlock(table_, driveGain_, (1.0f - m) + m * makeupFactor_, lowPass_, samples, frames);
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
            updateKnee();
            buildCurve();
            return id;
        case asymmetricId:
            asymmetric_.value = value != 0.0f && !std::isnan(value);
            buildCurve();
            return id;
        case cutoffId: lowPass_.setFrequency(cutoff_.setValueClamped(value)); return id;
        case qId: lowPass_.setQ(q_.setValueClamped(value)); return id;
        default: return -1;
    }
}

}  // namespace kestrane::core::nodes
