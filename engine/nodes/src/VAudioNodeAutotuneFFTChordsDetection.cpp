/*
 * Pulls a sung note onto a tone of the selected chord by shifting the pitch of the spectrum. The
 * sung frequency is not measured here but arrives as a parameter. For each spectrum,
 * processSpectrum asks findChordTone for a target, turns target over sung frequency into a ratio,
 * passes that through retune_ and hands the result to shifter_. Parameter ids and names go to the
 * base class first, and a -1 from it leaves the decision to the node's own switch or table.
 */
#include "kestrane/nodes/VAudioNodeAutotuneFFTChordsDetection.hpp"

#include "kestrane/nodes/ChordTables.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/OwnParameterIds.hpp"

#include <cmath>

namespace kestrane::core::nodes {
namespace {

constexpr OwnParameter ownParameters[] = {
    {names::inputFrequency, VAudioNodeAutotuneFFTChordsDetection::sungFrequencyId},
    {names::chord, VAudioNodeAutotuneFFTChordsDetection::chordId},
    {names::formants, VAudioNodeAutotuneFFTChordsDetection::formantsId},
    {names::direction, VAudioNodeAutotuneFFTChordsDetection::directionId},
    {names::tolerance, VAudioNodeAutotuneFFTChordsDetection::toleranceId},
    {names::retuneTime, VAudioNodeAutotuneFFTChordsDetection::retuneTimeId},
};

constexpr int linkDriven = 1;
constexpr int formantEnvelopePoints = 50;
// Sets both the size of the pitch class array in findChordTone and the bound of its fill loop, so
// the writes cannot run past the array.
constexpr int tonesUsed = 3;
// The remaining direction value, 0, lets findChordTone accept tones on both sides of the sung
// frequency.
constexpr int downward = 1;
constexpr int upward = 2;
constexpr SpectralPitchShifter::Options shiftOptions{.phase = SpectralPitchShifter::PhaseMeasure::exact,
                                                     .target = SpectralPitchShifter::TargetPrecision::doublePrecision};

}  // namespace

VAudioNodeAutotuneFFTChordsDetection::VAudioNodeAutotuneFFTChordsDetection()
    : VAudioNodeAutotuneFFTChordsDetection(NodeConstructorContext{}) {}

VAudioNodeAutotuneFFTChordsDetection::VAudioNodeAutotuneFFTChordsDetection(const NodeConstructorContext& context)
    : FAudioNodeFFT(context),
      sungFrequency_(std::string(names::inputFrequency), 40.0f, 40.0f, 2500.0f, "Sung frequency in Hz", linkDriven),
      chord_(std::string(names::chord), 0, 0, ChordTables::rows - 1),
      formants_(std::string(names::formants), false),
      direction_(std::string(names::direction), downward, 0, upward),
      tolerance_(std::string(names::tolerance), 30.0f, 0.0f, 100.0f, {}, linkDriven),
      retuneTime_(std::string(names::retuneTime), 40.0f, 0.0f, 200.0f, "Retune time in milliseconds") {
    registerVariables({&sungFrequency_, &chord_, &formants_, &direction_, &tolerance_, &retuneTime_});
}

std::string_view VAudioNodeAutotuneFFTChordsDetection::getTypeName() const { return "VAudioNodeAutotuneFFTChordsDetection"; }

std::string_view VAudioNodeAutotuneFFTChordsDetection::getVersion() const { return "1.0.0"; }

int VAudioNodeAutotuneFFTChordsDetection::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case sungFrequencyId:
            sungFrequency_.setValueClamped(value);
            return id;
        case toleranceId:
            tolerance_.setValueClamped(value);
            return id;
        case retuneTimeId:
            retuneTime_.setValueClamped(value);
            return id;
        case chordId:
            chord_.setValueClamped(value);
            return id;
        case directionId:
            direction_.setValueClamped(value);
            return id;
        case formantsId:
            // Above 0.5 is on. NaN fails the comparison and therefore switches the option off.
            formants_.value = value > 0.5f;
            return id;
        default:
            return -1;
    }
}

int VAudioNodeAutotuneFFTChordsDetection::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

// Returns the qualifying tone nearest to the frequency, or 0 when none qualifies, which
// processSpectrum relies on to skip the correction.
double VAudioNodeAutotuneFFTChordsDetection::findChordTone(float frequency) const {
    int pitchClasses[tonesUsed] = {0, 0, 0};
    int found = 0;
    // The scan climbs from pitch class 0 and stops at the third hit, so a chord row holding more
    // tones contributes its three lowest-numbered ones.
    for (int pitchClass = 0; pitchClass < 12 && found < tonesUsed; ++pitchClass) {
        if (ChordTables::holds(chord_.value, pitchClass)) {
            pitchClasses[found++] = pitchClass;
        }
    }
    double best = 0.0;
    float bestDistance = 999999.0f;
    for (const int pitchClass : pitchClasses) {
        for (const double tone : ChordTables::tones[static_cast<std::size_t>(pitchClass)]) {
            // The negated strict comparisons also skip a tone equal to the frequency, and skip all
            // tones in the one-sided modes when the frequency is NaN.
            if ((direction_.value == upward && !(tone > frequency)) || (direction_.value == downward && !(tone < frequency))) {
                continue;
            }
            // Nearness is measured in Hz, not in semitones. With direction 0 and a sung 450 Hz, a
            // tone at 440 Hz (10 away) beats one at about 493.9 Hz (43.9 away). On a tie the tone
            // met first stays.
            const auto distance = static_cast<float>(std::abs(tone - frequency));
            if (distance < bestDistance) {
                bestDistance = distance;
                best = tone;
            }
        }
    }
    return static_cast<float>(best);
}

void VAudioNodeAutotuneFFTChordsDetection::processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize,
                                                           int overlap, bool fullSpectrum) {
    const float sung = sungFrequency_.value;
    const double target = findChordTone(sung);
    // No qualifying tone means no correction, not a fold of every bin onto 0 Hz.
    const bool correct = target > 0.0 && outsideTolerance(sung, target, tolerance_.value);
    // A sung 450 Hz with a target of 440 Hz gives about 0.978, a shift downward.
    const double ratio = correct ? static_cast<float>(target / sung) : 1.0;
    // This runs with a ratio of 1 as well, so the retune state keeps being stepped through blocks
    // that need no correction.
    const double applied = retune_.step(ratio, static_cast<float>(blockFrames), sampleRate_, retuneTime_.value);
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, applied, shiftOptions,
                   formants_.value ? &envelope_ : nullptr, formantEnvelopePoints);
}

}  // namespace kestrane::core::nodes
