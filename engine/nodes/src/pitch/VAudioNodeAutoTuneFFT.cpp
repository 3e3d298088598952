/*
 * Corrects a sung pitch towards a musical note by shifting each FFT block by the ratio of target
 * to sung frequency. processSpectrum reads the sung frequency from a setting, gets a note from
 * chooseTarget and corrects only when the voice lies outside the tolerance. The note comes from
 * the manual frequency, an interval counted from it, or the table row for scale and key. target_
 * survives between blocks, which lets a fixed degree hold its octave. The wanted ratio passes
 * through the retune glide before it reaches the shifter.
 */
#include "kestrane/nodes/pitch/VAudioNodeAutoTuneFFT.hpp"

#include "kestrane/dsp/ScaleTables.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrane::core::nodes {
namespace {

constexpr int autoTuneEnvelopePoints = 50;
constexpr int octavesInRow = 5;
// Notes per scale row one degree apart within an octave: a degree's notes in the next octave.
constexpr int degreesPerOctave = 7;
constexpr dsp::SpectralPitchShifter::Options autoTuneShift{
    .target = dsp::SpectralPitchShifter::TargetPrecision::doublePrecision};

// In degree mode: the note of that degree (clamped to the scale) nearest to frequency among the five
// octaves, on the allowed side; 0 when none is there.
double findDegreeNote(std::span<const double> row, float frequency, int direction, int degree) {
    // The row needs at least one note for each of the five octaves, or the clamp below would get
    // an upper bound of 0. With 35 notes perOctave is 7, so degree 3 looks at indexes 2, 9, 16, 23
    // and 30, and degree 9 is taken as 7.
    const int perOctave = static_cast<int>(row.size()) / octavesInRow;
    degree = std::clamp(degree, 1, perOctave);
    double best = 0.0;
    double bestDistance = 999999999.0;
    for (int octave = 0; octave < octavesInRow; ++octave) {
        const double candidate = row[static_cast<std::size_t>(degree - 1 + octave * perOctave)];
        // The bounds are strict: with a direction set, a voice exactly on the degree is measured
        // against other octaves, while nearest accepts the exact match.
        if ((direction == VAudioNodeAutoTuneFFT::upward && !(candidate > frequency)) ||
            (direction == VAudioNodeAutoTuneFFT::downward && !(candidate < frequency))) {
            continue;
        }
        const double distance = std::abs(frequency - candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

}  // namespace

constexpr Setting VAudioNodeAutoTuneFFT::settings[] = {
    numberSetting(names::inputFrequency, sungFrequencyId, 40.0f, 2500.0f, 40.0f, "Sung frequency in Hz"),
    wholeNumberSetting(names::key, keyId, 0, dsp::ScaleTables::keyRows - 1, 0),
    wholeNumberSetting(names::scaleStep, stepId, 0, 7, 0),
    wholeNumberSetting(names::direction, directionId, nearest, upward, nearest),
    wholeNumberSetting(names::scale, scaleId, dsp::ScaleTables::majorScale, dsp::ScaleTables::chromaticScale,
                       dsp::ScaleTables::majorScale),
    switchSetting(names::formants, formantsId, false),
    numberSetting(names::tolerance, toleranceId, 0.0f, 100.0f, 30.0f),
    numberSetting(names::retuneTime, retuneTimeId, 0.0f, 200.0f, 40.0f, "Retune time in milliseconds"),
    switchSetting(names::manualMode, manualId, false),
    switchSetting(names::publishTarget, publishId, false),
    textSetting(names::targetOutput, outputNameId),
    numberSetting(names::manualFrequency, manualFrequencyId, 20.0f, 20000.0f, 20.0f, "Manual note in Hz"),
    wholeNumberSetting(names::degree, degreeId, 0, 12, 0),
    wholeNumberSetting(names::scaleInterval, intervalId, 1, 8, 1).appliedByNode(),
};

VAudioNodeAutoTuneFFT::VAudioNodeAutoTuneFFT() : VAudioNodeAutoTuneFFT(NodeConstructorContext{}) {}

VAudioNodeAutoTuneFFT::VAudioNodeAutoTuneFFT(const NodeConstructorContext& context)
    : FAudioNodeFFT(context),
      sungFrequency_(settings[0]),
      key_(settings[1]),
      step_(settings[2]),
      direction_(settings[3]),
      scale_(settings[4]),
      formants_(settings[5]),
      tolerance_(settings[6]),
      retuneTime_(settings[7]),
      manual_(settings[8]),
      publish_(settings[9]),
      manualFrequency_(settings[11]),
      degree_(settings[12]),
      interval_(settings[13]),
      graph_(context.graph) {
    // The pointers pair with settings by position. The text setting at index 10 has no Variable,
    // so a nullptr holds its place and setParameterString stores the text.
    registerSettings(settings, {&sungFrequency_, &key_, &step_, &direction_, &scale_, &formants_, &tolerance_,
                                &retuneTime_, &manual_, &publish_, nullptr, &manualFrequency_, &degree_, &interval_});
}

std::string_view VAudioNodeAutoTuneFFT::getTypeName() const { return "VAudioNodeAutoTuneFFT"; }

std::string_view VAudioNodeAutoTuneFFT::getVersion() const { return "1.0.2"; }

int VAudioNodeAutoTuneFFT::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case intervalId:
            interval_.setValueClamped(value);
            // From the first interval on, chooseTarget treats the manual frequency as a scale note
            // to count from, not as the target itself.
            intervalSet_ = true;
            return id;
        default: return -1;
    }
}

int VAudioNodeAutoTuneFFT::setParameterString(int id, std::string_view text) {
    if (id != outputNameId) {
        return -1;
    }
    outputName_.assign(text);
    return id;
}

// Finds the nearest note by binary search over a rising, non-empty row, then moves steps notes
// away from it. With neighbours 440 and 494 Hz and a voice at 470, the upper is nearer, 24 Hz
// against 30; one step then gives 440 when downward and the note above 494 otherwise. With steps 0
// the direction has no effect. A non-zero degree skips the search.
double VAudioNodeAutoTuneFFT::findScaleNote(std::span<const double> row, float frequency, int steps, int direction,
                                            int degree) {
    if (degree != 0) {
        return findDegreeNote(row, frequency, direction, degree);
    }
    const int count = static_cast<int>(row.size());
    int low = -1;
    int high = count;
    // Notes up to low are at or below frequency and notes from high on are above it; -1 and count
    // stand for no such note. The middle stays strictly between the two, so the range shrinks on
    // each pass.
    while (high - low > 1) {
        const int middle = static_cast<int>((static_cast<float>(high + low) * 0.5f) + 0.5f);
        if (frequency < row[static_cast<std::size_t>(middle)]) {
            high = middle;
        } else {
            low = middle;
        }
    }
    // Below the first or from the last note on, the missing neighbour counts as infinitely far.
    constexpr float far = std::numeric_limits<float>::infinity();
    const float belowDistance = low >= 0 ? frequency - static_cast<float>(row[static_cast<std::size_t>(low)]) : far;
    const float aboveDistance =
        high < count ? static_cast<float>(row[static_cast<std::size_t>(high)]) - frequency : far;
    int index = 0;
    // Equal distances go to the upper note. Steps that would leave the row stop at its end note.
    if (belowDistance >= aboveDistance) {
        index = direction == downward ? std::max(high - steps, 0) : std::min(high + steps, count - 1);
    } else {
        index = direction == upward ? std::min(low + steps, count - 1) : std::max(low - steps, 0);
    }
    return row[static_cast<std::size_t>(index)];
}

double VAudioNodeAutoTuneFFT::findIntervalNote(std::span<const double> row) const {
    // The setting is a float and the row holds doubles, so the note is matched within 0.001 Hz. A
    // manual frequency that is no note of the row yields 0, which processSpectrum takes as no
    // correction.
    const auto match = std::find_if(row.begin(), row.end(), [&](double note) {
        return std::abs(note - static_cast<double>(manualFrequency_.value)) < 0.001;
    });
    if (match == row.end()) {
        return 0.0;
    }
    const int count = static_cast<int>(row.size());
    const int from = static_cast<int>(match - row.begin());
    // Interval 1 is the note itself and 8 lies seven notes away. With at most seven steps, one
    // shift by degreesPerOctave brings an index that ran off the row back inside: from index 0,
    // seven down gives -7, then 0.
    const int steps = interval_.value - 1;
    int index = 0;
    if (direction_.value == downward) {
        index = from - steps;
        index += index < 0 ? degreesPerOctave : 0;
    } else {
        index = from + steps;
        index -= index >= count ? degreesPerOctave : 0;
    }
    return row[static_cast<std::size_t>(index)];
}

std::span<const double> VAudioNodeAutoTuneFFT::scaleRow() const {
    return dsp::ScaleTables::row(scale_.value, key_.value);
}

double VAudioNodeAutoTuneFFT::chooseTarget(std::span<const double> row, int degree) const {
    if (manual_.value) {
        return intervalSet_ ? findIntervalNote(row) : std::abs(static_cast<double>(manualFrequency_.value));
    }
    return findScaleNote(row, sungFrequency_.value, step_.value, direction_.value, degree);
}

void VAudioNodeAutoTuneFFT::publish(double target) {
    if (graph_ == nullptr || !publish_.value) {
        return;
    }
    graph_->queueParameterValue(outputName_.empty() ? names::tunedOutput : std::string_view(outputName_),
                                static_cast<float>(target));
    graph_->applyParameterCommands();
}

void VAudioNodeAutoTuneFFT::processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize, int overlap,
                                            bool fullSpectrum) noexcept {
    const float sung = sungFrequency_.value;
    const std::span<const double> row = scaleRow();
    // A fixed degree keeps its note until the pitch leaves the band around it.
    if (manual_.value || degree_.value == 0) {
        target_ = chooseTarget(row, 0);
    }
    double ratio = 1.0;
    // Inside the band the ratio stays 1 and nothing is published. A fixed degree is chosen anew
    // only here, so it can switch octave once the voice has left the band; in the other modes this
    // repeats the choice made above.
    if (dsp::outsideTolerance(sung, target_, tolerance_.value)) {
        target_ = chooseTarget(row, degree_.value);
        // No qualifying note means no correction, not a fold of every bin onto 0 Hz.
        if (target_ > 0.0) {
            ratio = static_cast<float>(target_ / sung);
            publish(target_);
        }
    }
    // The glide advances on every block, also with ratio 1, so the end of a correction goes
    // through the retune time just as its start does.
    const double applied = retune_.step(ratio, static_cast<float>(blockFrames), sampleRate_, retuneTime_.value);
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, applied, autoTuneShift,
                   formants_.value ? &envelope_ : nullptr, autoTuneEnvelopePoints);
}

}  // namespace kestrane::core::nodes
