/*
 * Shifts pitch by a fixed ratio that can be set either directly or in semitones. setParameter
 * keeps the two settings in step by computing the other from whichever was set, and of the two
 * processSpectrum reads only the ratio.
 */
#include "kestrane/nodes/pitch/VAudioNodePitchFFT.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

// Both limits match widestInterval: 36 semitones are three octaves, and 2 to the third is 8.
// Change them together, or one setting would be clamped where the other is not.
constexpr float smallestRatio = 0.125f;
constexpr float largestRatio = 8.0f;
constexpr float widestInterval = 36.0f;
// 12 / ln 2: semitones per natural-log unit of ratio.
constexpr double semitonesPerLogUnit = 17.312340490667562;

}  // namespace

constexpr Setting VAudioNodePitchFFT::settings[] = {
    numberSetting(names::pitchRatio, ratioId, smallestRatio, largestRatio, 1.0f).appliedByNode(),
    numberSetting(names::semitones, semitonesId, -widestInterval, widestInterval, 0.0f).appliedByNode(),
    switchSetting(names::formants, formantsId, false, SettingRule::onAboveHalf),
    wholeNumberSetting(names::envelopePoints, envelopePointsId, 2, dsp::PeakEnvelope::maxPoints, 50),
};

VAudioNodePitchFFT::VAudioNodePitchFFT() : VAudioNodePitchFFT(NodeConstructorContext{}) {}

VAudioNodePitchFFT::VAudioNodePitchFFT(const NodeConstructorContext& context)
    : FAudioNodeFFT(context),
      ratio_(settings[0]),
      semitones_(settings[1]),
      formants_(settings[2]),
      envelopePoints_(settings[3]) {
    registerSettings(settings, {&ratio_, &semitones_, &formants_, &envelopePoints_});
}

std::string_view VAudioNodePitchFFT::getTypeName() const { return "VAudioNodePitchFFT"; }

std::string_view VAudioNodePitchFFT::getVersion() const { return "1.0.0"; }

int VAudioNodePitchFFT::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case ratioId: {
            // The clamped ratio is at least 0.125, so the logarithm has a positive argument. A
            // ratio of 2 gives 0.6931 * 17.3123 = 12 semitones; the clamp catches rounding at the
            // ends. The partner's value is written directly, without coming back through
            // setParameter.
            const float ratio = ratio_.setValueClamped(value);
            const double semitones = std::log(ratio) * semitonesPerLogUnit;
            semitones_.value = static_cast<float>(std::clamp<double>(semitones, -widestInterval, widestInterval));
            return id;
        }
        case semitonesId: {
            const float semitones = semitones_.setValueClamped(value);
            // 7 semitones give 2^(7/12), about 1.498.
            const auto ratio = static_cast<float>(std::pow(2.0, static_cast<double>(semitones * (1.0f / 12.0f))));
            ratio_.value = std::clamp(ratio, smallestRatio, largestRatio);
            return id;
        }
        default: return -1;
    }
}

void VAudioNodePitchFFT::processSpectrum(float* spectrum, std::size_t, int fftSize, int overlap,
                                         bool fullSpectrum) noexcept {
    // An exact comparison is enough: 0 semitones gives pow(2, 0), which is exactly 1, and the
    // spectrum then stays as it came.
    if (ratio_.value == 1.0f) {
        return;
    }
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, ratio_.value, {},
                   formants_.value ? &envelope_ : nullptr, envelopePoints_.value);
}

}  // namespace kestrane::core::nodes
