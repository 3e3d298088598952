/*
 * Shifts the pitch of a spectrum by a fixed ratio, which can be set directly or in semitones.
 * Whichever of the two is set, setParameter recomputes the other, and processSpectrum reads only
 * the ratio. The shifter is given an envelope when the formants switch is on.
 */
#include "kestrane/nodes/VAudioNodePitchFFT.hpp"

#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/OwnParameterIds.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr OwnParameter ownParameters[] = {
    {names::pitchRatio, VAudioNodePitchFFT::ratioId},
    {names::semitones, VAudioNodePitchFFT::semitonesId},
    {names::formants, VAudioNodePitchFFT::formantsId},
    {names::envelopePoints, VAudioNodePitchFFT::envelopePointsId},
};

// The ratio limits and the interval limit describe the same range: 36 semitones are three octaves,
// and 2^3 is 8 while 2^-3 is 0.125. Change them together, or the two settings will stop matching
// at the ends.
constexpr float smallestRatio = 0.125f;
constexpr float largestRatio = 8.0f;
constexpr float widestInterval = 36.0f;
// 12 / ln 2: semitones per natural-log unit of ratio.
constexpr double semitonesPerLogUnit = 17.312340490667562;

}  // namespace

VAudioNodePitchFFT::VAudioNodePitchFFT() : VAudioNodePitchFFT(NodeConstructorContext{}) {}

VAudioNodePitchFFT::VAudioNodePitchFFT(const NodeConstructorContext& context)
    : FAudioNodeFFT(context),
      ratio_(std::string(names::pitchRatio), 1.0f, smallestRatio, largestRatio),
      semitones_(std::string(names::semitones), 0.0f, -widestInterval, widestInterval),
      formants_(std::string(names::formants), false),
      envelopePoints_(std::string(names::envelopePoints), 50, 2, PeakEnvelope::maxPoints) {
    registerVariables({&ratio_, &semitones_, &formants_, &envelopePoints_});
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
            const float ratio = ratio_.setValueClamped(value);
            // A ratio of 1.5 gives about 7.02 semitones. The lower limit of the ratio is above
            // zero, which keeps the logarithm finite.
            const double semitones = std::log(ratio) * semitonesPerLogUnit;
            // Written straight to the value rather than through setParameter, which would convert
            // back and overwrite the ratio just set. The clamp catches rounding at the ends of the
            // range.
            semitones_.value = static_cast<float>(std::clamp<double>(semitones, -widestInterval, widestInterval));
            return id;
        }
        case semitonesId: {
            const float semitones = semitones_.setValueClamped(value);
            // Twelve semitones double the frequency, so 7 semitones give 2^(7/12), about 1.498.
            const auto ratio = static_cast<float>(std::pow(2.0, static_cast<double>(semitones * (1.0f / 12.0f))));
            ratio_.value = std::clamp(ratio, smallestRatio, largestRatio);
            return id;
        }
        case formantsId:
            formants_.value = value > 0.5f;
            return id;
        case envelopePointsId:
            envelopePoints_.setValueClamped(value);
            return id;
        default:
            return -1;
    }
}

int VAudioNodePitchFFT::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

void VAudioNodePitchFFT::processSpectrum(float* spectrum, std::size_t, int fftSize, int overlap, bool fullSpectrum) {
    // The exact comparison is reliable for the neutral setting, since 0 semitones yields exactly
    // 1. The spectrum is then left untouched and the shifter is not run.
    if (ratio_.value == 1.0f) {
        return;
    }
    // A null envelope stands for formants off; the point count is passed in both cases.
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, ratio_.value, {},
                   formants_.value ? &envelope_ : nullptr, envelopePoints_.value);
}

}  // namespace kestrane::core::nodes
