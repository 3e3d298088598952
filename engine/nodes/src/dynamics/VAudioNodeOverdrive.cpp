/*
 * Distorts audio with a precomputed transfer curve. Setting changes are turned at once into three
 * pieces of state: the table filled by buildCurve, a linear drive gain and the low-pass
 * coefficients. processMono then passes these and the output level to shaping::shapeBlock and does
 * no design work of its own. Amount and curve type share the table, so changing either one
 * rebuilds it.
 */
#include "kestrane/nodes/dynamics/VAudioNodeOverdrive.hpp"

#include "dynamics/ShapedTone.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {

// The constructor picks rows by index, so the order here must match both its initialisers and the
// list given to registerSettings.
constexpr Setting VAudioNodeOverdrive::settings[] = {
    numberSetting(names::drive, driveId, 0.0f, 12.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::curveAmount, amountId, 0.0f, 1.0f, 0.5f).appliedByNode(),
    wholeNumberSetting(names::curve, curveId, 0, 1, 0).appliedByNode(),
    numberSetting(names::cutoff, cutoffId, 20.0f, 20000.0f, shaping::defaultCutoff, "Hz").appliedByNode(),
    numberSetting(names::resonance, qId, 0.1f, 20.0f, shaping::defaultQ).appliedByNode(),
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
      lowPass_(shaping::toneFilter(sampleRate_)) {
    // Needs amount_ and curve_ to be set already; it fills the table before the first block can
    // read it.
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
        // k runs from -0.99 to 0.99, so 1 - k stays above zero. Amount 0.5 gives k = 0 and c = 0;
        // amount 1 gives c = 198; amount 0 gives c of about -0.995, which keeps the divisor below
        // positive for inputs up to 1 in magnitude.
        const double c = 2.0 * k / (1.0 - k);
        // The curve is odd, so the loop starts at the centre and leaves the other half to
        // mirrorNegativeHalf.
        for (int i = dsp::WaveshaperTable::centre; i < static_cast<int>(dsp::WaveshaperTable::size); ++i) {
            const double u = dsp::WaveshaperTable::inputAt(i);
            t[i] = static_cast<float>((u + u * c) / (c * std::abs(u) + 1.0));
        }
        table_.mirrorNegativeHalf();
        return;
    }
    // Double cubic: v - v^3 / 3 applied twice, normalised at the knee; it folds back beyond b = 1.
    const auto b = static_cast<float>(amount_.value * 1.7320508075688772);
    // With b = 0 the normaliser below would divide by zero, so amount 0 gets a straight line
    // instead.
    if (b == 0.0f) {
        for (int j = 0; j < static_cast<int>(dsp::WaveshaperTable::size); ++j) {
            t[j] = dsp::WaveshaperTable::inputAt(j);
        }
        return;
    }
    const auto cubic = [](double v) { return v - v * v * v / 3.0; };
    // The cubic peaks at v = 1 with 2/3, so from b = 1 upwards the normaliser stays at 1.5. Below
    // that it is 1 / cubic(b), which maps an input of b to 1.
    const auto normaliser = static_cast<float>(1.0 / cubic(std::min(b, 1.0f)));
    // Dividing by 1024 just shifts the exponent, so the running sum in v does not drift and
    // reaches 0 after 1024 steps.
    const float increment = b / 1024.0f;
    double v = -b;
    for (float& entry : t) {
        const auto inner = static_cast<float>(normaliser * cubic(static_cast<float>(v)));
        entry = static_cast<float>(normaliser * cubic(inner * b));
        v += increment;
    }
}

void VAudioNodeOverdrive::processMono(float* samples, std::size_t frames) noexcept {
    // The level is read from its setting for each block; it has no case in setParameter.
    shaping::shapeBlock(table_, driveGain_, level_.value, lowPass_, samples, frames);
}

int VAudioNodeOverdrive::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    // Anything but -1 means the base class has dealt with the id.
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

}  // namespace kestrane::core::nodes
