/*
 * Corrects a sung pitch by shifting the spectrum towards a target note. For each spectrum the
 * target comes from the manual note or from the scale row of the current key, and the ratio of
 * target to sung pitch is smoothed over the retune time before the shift. A pitch within the
 * tolerance band gets a ratio of 1. When a correction is made, the target can also be published to
 * the graph for other nodes.
 */
#include "kestrane/nodes/VAudioNodeAutoTuneFFT.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"
#include "kestrane/nodes/ScaleTables.hpp"
#include "support/OwnParameterIds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrane::core::nodes {
namespace {

// outputNameId can be looked up here like the rest, but its value is a text and goes through
// setParameterString.
constexpr OwnParameter ownParameters[] = {
    {names::inputFrequency, VAudioNodeAutoTuneFFT::sungFrequencyId},
    {names::key, VAudioNodeAutoTuneFFT::keyId},
    {names::scaleStep, VAudioNodeAutoTuneFFT::stepId},
    {names::direction, VAudioNodeAutoTuneFFT::directionId},
    {names::scale, VAudioNodeAutoTuneFFT::scaleId},
    {names::formants, VAudioNodeAutoTuneFFT::formantsId},
    {names::tolerance, VAudioNodeAutoTuneFFT::toleranceId},
    {names::retuneTime, VAudioNodeAutoTuneFFT::retuneTimeId},
    {names::manualMode, VAudioNodeAutoTuneFFT::manualId},
    {names::publishTarget, VAudioNodeAutoTuneFFT::publishId},
    {names::targetOutput, VAudioNodeAutoTuneFFT::outputNameId},
    {names::manualFrequency, VAudioNodeAutoTuneFFT::manualFrequencyId},
    {names::degree, VAudioNodeAutoTuneFFT::degreeId},
    {names::scaleInterval, VAudioNodeAutoTuneFFT::intervalId},
};

constexpr int linkDriven = 1;
constexpr int formantEnvelopePoints = 50;
constexpr int octavesInRow = 5;
// Notes per scale row one degree apart within an octave: a degree's notes in the next octave.
constexpr int degreesPerOctave = 7;
constexpr SpectralPitchShifter::Options shiftOptions{.target = SpectralPitchShifter::TargetPrecision::doublePrecision};

// In degree mode: the note of that degree (clamped to the scale) nearest to frequency among the five
// octaves, on the allowed side; 0 when none is there.
double findDegreeNote(std::span<const double> row, float frequency, int direction, int degree) {
    // A row holds five octaves one after another, so 35 notes mean 7 per octave and a degree of 9
    // becomes 7. Degree 3 in the third octave is then at index 2 + 2 * 7 = 16. The row needs at
    // least five notes, because clamp requires an upper bound no lower than 1.
    const int perOctave = static_cast<int>(row.size()) / octavesInRow;
    degree = std::clamp(degree, 1, perOctave);
    double best = 0.0;
    double bestDistance = 999999999.0;
    for (int octave = 0; octave < octavesInRow; ++octave) {
        const double candidate = row[static_cast<std::size_t>(degree - 1 + octave * perOctave)];
        // A note exactly at the frequency is on neither side, so upward and downward both pass
        // over it.
        if ((direction == VAudioNodeAutoTuneFFT::upward && !(candidate > frequency)) ||
            (direction == VAudioNodeAutoTuneFFT::downward && !(candidate < frequency))) {
            continue;
        }
        const double distance = std::abs(frequency - candidate);
        // On a tie the earlier octave stays: 330 Hz lies 110 Hz from both 220 and 440, and 220 is
        // kept.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

}  // namespace

VAudioNodeAutoTuneFFT::VAudioNodeAutoTuneFFT() : VAudioNodeAutoTuneFFT(NodeConstructorContext{}) {}

VAudioNodeAutoTuneFFT::VAudioNodeAutoTuneFFT(const NodeConstructorContext& context)
    : FAudioNodeFFT(context),
      sungFrequency_(std::string(names::inputFrequency), 40.0f, 40.0f, 2500.0f, "Sung frequency in Hz", linkDriven),
      key_(std::string(names::key), 0, 0, ScaleTables::keyRows - 1),
      step_(std::string(names::scaleStep), 0, 0, 7),
      direction_(std::string(names::direction), nearest, nearest, upward),
      scale_(std::string(names::scale), ScaleTables::majorScale, ScaleTables::majorScale, ScaleTables::chromaticScale),
      formants_(std::string(names::formants), false),
      tolerance_(std::string(names::tolerance), 30.0f, 0.0f, 100.0f, {}, linkDriven),
      retuneTime_(std::string(names::retuneTime), 40.0f, 0.0f, 200.0f, "Retune time in milliseconds"),
      manual_(std::string(names::manualMode), false),
      publish_(std::string(names::publishTarget), false),
      manualFrequency_(std::string(names::manualFrequency), 20.0f, 20.0f, 20000.0f, "Manual note in Hz", linkDriven),
      degree_(std::string(names::degree), 0, 0, 12),
      interval_(std::string(names::scaleInterval), 1, 1, 8),
      graph_(context.graph) {
    registerVariables({&sungFrequency_, &key_, &step_, &direction_, &scale_, &formants_, &tolerance_, &retuneTime_,
                       &manual_, &publish_, &manualFrequency_, &degree_});
}

std::string_view VAudioNodeAutoTuneFFT::getTypeName() const { return "VAudioNodeAutoTuneFFT"; }

std::string_view VAudioNodeAutoTuneFFT::getVersion() const { return "1.0.2"; }

int VAudioNodeAutoTuneFFT::setParameter(int id, float value) {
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
        case manualFrequencyId:
            manualFrequency_.setValueClamped(value);
            return id;
        case keyId:
            key_.setValueClamped(value);
            return id;
        case stepId:
            step_.setValueClamped(value);
            return id;
        case directionId:
            direction_.setValueClamped(value);
            return id;
        case scaleId:
            scale_.setValueClamped(value);
            return id;
        case degreeId:
            degree_.setValueClamped(value);
            return id;
        case intervalId:
            interval_.setValueClamped(value);
            // Remembers that an interval was chosen at all. Setting it to 1 is not the same as
            // leaving it alone: from then on the manual note has to be found in the scale.
            intervalSet_ = true;
            return id;
        case formantsId:
            // The switches take any value other than 0 as on.
            formants_.value = value != 0.0f;
            return id;
        case manualId:
            manual_.value = value != 0.0f;
            return id;
        case publishId:
            publish_.value = value != 0.0f;
            return id;
        default:
            return -1;
    }
}

int VAudioNodeAutoTuneFFT::setParameterString(int id, std::string_view text) {
    if (id != outputNameId) {
        return -1;
    }
    // An empty text is accepted and brings back the default name in publish.
    outputName_.assign(text);
    return id;
}

int VAudioNodeAutoTuneFFT::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

// Finds the scale note nearest to frequency and moves steps notes from there, held at the ends of
// the row. The row must be ascending and not empty. With notes at 220, 247 and 262 Hz and 250 Hz
// sung, 247 is nearest: one step gives 262 upward, but 220 downward or in nearest mode. A degree
// other than 0 selects by degree instead and ignores steps.
double VAudioNodeAutoTuneFFT::findScaleNote(std::span<const double> row, float frequency, int steps, int direction,
                                            int degree) {
    if (degree != 0) {
        return findDegreeNote(row, frequency, direction, degree);
    }
    const int count = static_cast<int>(row.size());
    int low = -1;
    int high = count;
    // Keeps every note up to low at or below frequency and every note from high on above it. The
    // start values -1 and count lie outside the row and are never read, since middle is strictly
    // between the two.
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
    const float aboveDistance = high < count ? static_cast<float>(row[static_cast<std::size_t>(high)]) - frequency : far;
    int index = 0;
    // An exact tie goes to the upper note. In nearest mode the steps lead away from the sung
    // pitch, up from an upper note and down from a lower one; with 0 steps the direction makes no
    // difference.
    if (belowDistance >= aboveDistance) {
        index = direction == downward ? std::max(high - steps, 0) : std::min(high + steps, count - 1);
    } else {
        index = direction == upward ? std::min(low + steps, count - 1) : std::max(low - steps, 0);
    }
    return row[static_cast<std::size_t>(index)];
}

// Counts the interval from the manual note, which must match a note of the row to within 0.001 Hz;
// otherwise the result is 0 and no correction follows.
double VAudioNodeAutoTuneFFT::findIntervalNote(std::span<const double> row) const {
    const auto match = std::find_if(row.begin(), row.end(), [&](double note) {
        return std::abs(note - static_cast<double>(manualFrequency_.value)) < 0.001;
    });
    if (match == row.end()) {
        return 0.0;
    }
    const int count = static_cast<int>(row.size());
    const int from = static_cast<int>(match - row.begin());
    // Intervals count the starting note, so 1 is the note itself and 3 is two notes away. As the
    // interval ends at 8, there are at most 7 steps and a single fold by 7 brings the index back
    // into the row: from index 1, an interval of 5 downward gives -3, then 4.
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

std::span<const double> VAudioNodeAutoTuneFFT::scaleRow() const { return ScaleTables::row(scale_.value, key_.value); }

double VAudioNodeAutoTuneFFT::chooseTarget(std::span<const double> row, int degree) const {
    // Manual mode ignores the sung pitch, the step and the degree.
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
                                            bool fullSpectrum) {
    const float sung = sungFrequency_.value;
    const std::span<const double> row = scaleRow();
    // A fixed degree keeps its note until the pitch leaves the band around it.
    if (manual_.value || degree_.value == 0) {
        target_ = chooseTarget(row, 0);
    }
    double ratio = 1.0;
    if (outsideTolerance(sung, target_, tolerance_.value)) {
        // With a fixed degree this is where the held note changes. In the other modes it repeats
        // the choice made above with the same result.
        target_ = chooseTarget(row, degree_.value);
        // No qualifying note means no correction, not a fold of every bin onto 0 Hz.
        if (target_ > 0.0) {
            // The sung frequency's range starts at 40 Hz, which keeps the divisor above 0. Singing
            // 250 Hz with a target of 247 Hz gives 0.988.
            ratio = static_cast<float>(target_ / sung);
            publish(target_);
        }
    }
    // Called for every spectrum, also with a ratio of 1, so that the smoothing covers the way back
    // to the uncorrected pitch as well.
    const double applied = retune_.step(ratio, static_cast<float>(blockFrames), sampleRate_, retuneTime_.value);
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, applied, shiftOptions,
                   formants_.value ? &envelope_ : nullptr, formantEnvelopePoints);
}

}  // namespace kestrane::core::nodes
