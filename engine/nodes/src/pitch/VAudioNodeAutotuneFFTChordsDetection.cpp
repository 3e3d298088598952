/*
 * Shifts a voice towards the nearest allowed tone of a selected chord, one FFT block at a time.
 * processSpectrum gets the tone from findChordTone, turns it into a ratio when the voice is
 * outside the tolerance, and sends that ratio through the retune glide to the shifter. The target
 * is worked out afresh for each block, so no earlier tone is held while the voice moves.
 */
#include "kestrane/nodes/pitch/VAudioNodeAutotuneFFTChordsDetection.hpp"

#include "kestrane/dsp/ChordTables.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <cmath>

namespace kestrane::core::nodes {
namespace {

constexpr int chordTuneEnvelopePoints = 50;
constexpr int tonesUsed = 3;
constexpr int chordDownward = 1;
constexpr int chordUpward = 2;
constexpr dsp::SpectralPitchShifter::Options chordTuneShift{
    .phase = dsp::SpectralPitchShifter::PhaseMeasure::exact,
    .target = dsp::SpectralPitchShifter::TargetPrecision::doublePrecision};

}  // namespace

constexpr Setting VAudioNodeAutotuneFFTChordsDetection::settings[] = {
    numberSetting(names::inputFrequency, sungFrequencyId, 40.0f, 2500.0f, 40.0f, "Sung frequency in Hz"),
    wholeNumberSetting(names::chord, chordId, 0, dsp::ChordTables::rows - 1, 0),
    switchSetting(names::formants, formantsId, false, SettingRule::onAboveHalf),
    wholeNumberSetting(names::direction, directionId, 0, chordUpward, chordDownward),
    numberSetting(names::tolerance, toleranceId, 0.0f, 100.0f, 30.0f),
    numberSetting(names::retuneTime, retuneTimeId, 0.0f, 200.0f, 40.0f, "Retune time in milliseconds"),
};

VAudioNodeAutotuneFFTChordsDetection::VAudioNodeAutotuneFFTChordsDetection()
    : VAudioNodeAutotuneFFTChordsDetection(NodeConstructorContext{}) {}

VAudioNodeAutotuneFFTChordsDetection::VAudioNodeAutotuneFFTChordsDetection(const NodeConstructorContext& context)
    : FAudioNodeFFT(context),
      sungFrequency_(settings[0]),
      chord_(settings[1]),
      formants_(settings[2]),
      direction_(settings[3]),
      tolerance_(settings[4]),
      retuneTime_(settings[5]) {
    registerSettings(settings, {&sungFrequency_, &chord_, &formants_, &direction_, &tolerance_, &retuneTime_});
}

std::string_view VAudioNodeAutotuneFFTChordsDetection::getTypeName() const {
    return "VAudioNodeAutotuneFFTChordsDetection";
}

std::string_view VAudioNodeAutotuneFFTChordsDetection::getVersion() const { return "1.0.0"; }

double VAudioNodeAutotuneFFTChordsDetection::findChordTone(float frequency) const {
    int pitchClasses[tonesUsed] = {0, 0, 0};
    int found = 0;
    // Pitch classes are collected in rising order and the search stops after three, so a chord
    // holding 0, 4, 7 and 11 is tuned to 0, 4 and 7 only.
    for (int pitchClass = 0; pitchClass < 12 && found < tonesUsed; ++pitchClass) {
        if (dsp::ChordTables::holds(chord_.value, pitchClass)) {
            pitchClasses[found++] = pitchClass;
        }
    }
    double best = 0.0;
    float bestDistance = 999999.0f;
    for (const int pitchClass : pitchClasses) {
        for (const double tone : dsp::ChordTables::tones[static_cast<std::size_t>(pitchClass)]) {
            // Direction 0 applies neither test and accepts tones on both sides. The other two
            // demand a tone strictly above or below, so a voice exactly on a chord tone is
            // measured against the next one in that direction.
            if ((direction_.value == chordUpward && !(tone > frequency)) ||
                (direction_.value == chordDownward && !(tone < frequency))) {
                continue;
            }
            const auto distance = static_cast<float>(std::abs(tone - frequency));
            // On equal distance the tone found first stays. If no tone qualifies, for instance
            // downward from below the lowest one, best is still 0 and the caller leaves the pitch
            // alone.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = tone;
            }
        }
    }
    return static_cast<float>(best);
}

void VAudioNodeAutotuneFFTChordsDetection::processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize,
                                                           int overlap, bool fullSpectrum) noexcept {
    const float sung = sungFrequency_.value;
    const double target = findChordTone(sung);
    // No qualifying tone means no correction, not a fold of every bin onto 0 Hz.
    const bool correct = target > 0.0 && dsp::outsideTolerance(sung, target, tolerance_.value);
    // With 430 Hz sung and 440 as target the ratio is about 1.0233. Without a correction 1 still
    // goes into the glide, so a correction is also released over the retune time.
    const double ratio = correct ? static_cast<float>(target / sung) : 1.0;
    const double applied = retune_.step(ratio, static_cast<float>(blockFrames), sampleRate_, retuneTime_.value);
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, applied, chordTuneShift,
                   formants_.value ? &envelope_ : nullptr, chordTuneEnvelopePoints);
}

}  // namespace kestrane::core::nodes
