/*
 * Moves the input pitch into the target speaker's range and derives the loudness and gain that go
 * with it. step is the entry point for each block: it bounds the input, picks the mapping for the
 * version, adds the transposition and applies the effects last. The mappings keep running weighted
 * means of loudness and pitch in two histories, which block 0 restarts, so block numbers must
 * begin at 0 for a new voice. The gain and vibrato phase also carry over from block to block, so a
 * skipped or repeated step changes later results.
 */
#include "kestrane/ai/dozudu3/DoZudu3PitchControl.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;

// Inputs are held to ranges the running sums can carry exactly enough: a non-finite or huge value would
// otherwise stay in them until the next restart.
float boundedOctaves(float f0) { return std::isnan(f0) ? -1.75f : std::clamp(f0, -8.0f, 8.0f); }
float boundedDecibels(float level) { return std::isnan(level) ? -140.0f : std::clamp(level, -140.0f, 140.0f); }

// Gives loud blocks far more say in the means: 1 weighs 1, 0 weighs 0.01 and -1 weighs 0.0001.
float loudnessWeight(float value) { return std::pow(10.0f, 2.0f * value - 2.0f); }

void requireOnePerSpeaker(const std::vector<float>& means, int speakers, const char* what) {
    // Even with 0 speakers one value is required, because the mappings then read index 0.
    if (means.size() < static_cast<std::size_t>(std::max(speakers, 1))) {
        throw std::invalid_argument(std::string("DoZudu3PitchControl => ") + what + " holds " +
                                    std::to_string(means.size()) + " values for " + std::to_string(speakers) +
                                    " speakers");
    }
}

}  // namespace

// Rebuilds both sums from the stored values with one common weight, so the mean starts as their
// plain average. The fill does nothing for a history that stores no weights.
void DoZudu3History::restart(float weight) {
    sum = 0.0;
    for (const float value : values) {
        sum += static_cast<double>(weight) * value;
    }
    weightSum = static_cast<double>(weight) * static_cast<double>(values.size());
    std::fill(weights.begin(), weights.end(), weight);
}

// Keeps the mean up to date without summing the whole history: the oldest value leaves the sums
// and the new one enters. A history without stored weights recomputes the oldest weight through
// weightOf, which may be null only when weights are stored. The oldest entry must be read before
// the rotation.
float DoZudu3History::push(float value, float weight, float (*weightOf)(float)) {
    const float oldest = values.front();
    const float oldestWeight = weights.empty() ? weightOf(oldest) : weights.front();
    sum += static_cast<double>(weight) * value - static_cast<double>(oldestWeight) * oldest;
    weightSum += static_cast<double>(weight) - oldestWeight;
    std::rotate(values.begin(), values.begin() + 1, values.end());
    values.back() = value;
    if (!weights.empty()) {
        std::rotate(weights.begin(), weights.begin() + 1, weights.end());
        weights.back() = weight;
    }
    return static_cast<float>(sum / weightSum);
}

DoZudu3PitchControl::DoZudu3PitchControl(int version, int speakers, std::vector<float> f0Means,
                                         std::vector<float> loudnessMeans)
    : version_(version), f0Means_(std::move(f0Means)), loudnessMeans_(std::move(loudnessMeans)) {
    // Version 2 passes the pitch through and has a fixed gain, so it reads no speaker means.
    if (version_ != 2) {
        requireOnePerSpeaker(f0Means_, speakers, "\"mean_norm\"");
    }
    if (version_ == 4 || !loudnessMeans_.empty()) {
        requireOnePerSpeaker(loudnessMeans_, speakers, "\"loud_norm\"");
    }
    if (version_ == 3) {
        for (int i = 0; i < melBands; ++i) {
            // Lowers the bottom bands in version 3: -20 dB at band 0, 2 dB less per band, and
            // nothing from band 10 up.
            bandOffsets_[i] = 20.0f * std::clamp(0.1f * static_cast<float>(i), 0.0f, 1.0f) - 20.0f;
        }
    }
    loudness_.values.assign(loudnessHistoryLength, 0.25f);
    f0_.values.assign(f0HistoryLength, -1.75f);
    f0_.weights.assign(f0HistoryLength, 0.02f);
}

// Averages the band levels weighted by their own amplitude, so loud bands decide the result.
// Versions other than 3 skip the two lowest bands. The last step maps -115 dB and below to -1, -75
// to 0 and -35 to 1.
float DoZudu3PitchControl::loudnessEstimate(const float* mel) const {
    double weighted = 0.0, weights = 0.0;
    for (int i = version_ == 3 ? 0 : 2; i < melBands; ++i) {
        const float v = boundedDecibels(mel[i]) + bandOffsets_[i];
        const float weight = std::pow(10.0f, v / 20.0f);
        weighted += static_cast<double>(weight) * v;
        weights += weight;
    }
    const float level = static_cast<float>(weights > 0.0 ? weighted / weights : weighted);
    return std::max(level + 115.0f, 0.0f) * 0.025f - 1.0f;
}

float DoZudu3PitchControl::meanMatchedTarget(int speaker) const {
    if (version_ != 0 && !loudnessMeans_.empty()) {
        return loudnessMeans_[speaker] - 0.1f;
    }
    return 0.35f;
}

float DoZudu3PitchControl::outputGain(int speaker) const {
    if (version_ == 2) {
        return 1.0f;
    }
    if (version_ == 4) {
        return std::pow(10.0f, 2.0f * (0.5f - (loudnessMeans_[speaker] + 0.1f)));
    }
    return std::pow(10.0f, 2.0f * (0.3f - meanMatchedTarget(speaker)));
}

float DoZudu3PitchControl::gainRule(float target, float mean, float value) {
    // Measures the gap to the target from the louder of mean and current value. With target 0.35,
    // mean 0.1 and value 0.2 the gap is 0.15; from a state of 0 the gain rises to 0.015 and the
    // result is 0.215.
    float k = std::clamp(target - std::max(mean, value), -2.0f, 0.45f);
    // Fades the gain out towards silence so that noise is not lifted: it is halved at -0.85 and
    // zero at -1.
    if (value < -0.7f) {
        k = k * (value + 1.0f) * 3.3333333f;
    }
    if (k > gainState_) {
        k = 0.1f * k + 0.9f * gainState_;  // rises are smoothed, falls are immediate
    }
    gainState_ = k;
    return std::clamp(value + k, -1.0f, target + 0.2f);
}

float DoZudu3PitchControl::mapMeanMatched(float f0, float estimate, int speaker, bool adaptive, bool first,
                                          float& loudness) {
    const float target = meanMatchedTarget(speaker);
    const float estimateWeight = loudnessWeight(estimate);
    if (first) {
        loudness_.restart(estimateWeight);
    }
    const float mean = loudness_.push(estimate, estimateWeight, &loudnessWeight);
    loudness = gainRule(target, mean, estimate);
    const float divisor = version_ == 3 ? 20.0f : 10.0f;
    // Pitch is weighted by the loudness after gain. A loudness of 0 weighs 0.01 in version 3 and
    // 0.0001 in the others, so version 3 lets quiet blocks count for more.
    const float f0Weight = std::pow(10.0f, (40.0f * loudness - 40.0f) / divisor);
    if (first) {
        f0_.restart(f0Weight);
    }
    const float average = f0_.push(f0, f0Weight, nullptr);
    const float speakerMean = f0Means_[speaker];
    // Shifts the pitch so that its running average lands on the speaker's mean. With mean 0.2,
    // average -0.5 and input -0.3 the result is 0.4.
    float mapped = speakerMean - average + f0;
    if (adaptive) {
        // Bends the pitch smoothly so that it stays within 0.7 of the speaker's mean.
        mapped = speakerMean + 0.7f * std::tanh((mapped - speakerMean) / 0.7f);
    }
    return mapped;
}

float DoZudu3PitchControl::mapZScore(float f0, float loudnessInput, int speaker, std::uint32_t block,
                                     float& loudness) {
    const float value = block < 7 ? -1.0f : std::max(loudnessInput + 80.0f, 0.0f) * 0.025f - 1.0f;
    const float target = loudnessMeans_[speaker] + 0.1f;
    const float weight = loudnessWeight(value);
    if (block == 0) {
        // The histories are filled before the restarts because restart sums what they hold. The
        // first average is then the input itself and the spread starts at zero.
        std::fill(loudness_.values.begin(), loudness_.values.end(), value);
        std::fill(f0_.values.begin(), f0_.values.end(), f0);
        loudness_.restart(weight);
        f0_.restart(weight);
    }
    const float mean = loudness_.push(value, weight, &loudnessWeight);
    loudness = gainRule(target, mean, value);
    const float average = f0_.push(f0, weight, nullptr);
    double spread = 0.0, weights = 0.0;
    for (std::size_t i = 0; i < f0_.values.size(); ++i) {
        const double deviation = f0_.values[i] - average;
        spread += f0_.weights[i] * deviation * deviation;
        weights += f0_.weights[i];
    }
    if (weights > 0.0) {
        spread /= weights;
    }
    if (spread > 0.0) {
        spread = std::sqrt(spread);
    }
    // The lower bound keeps the division below from blowing up on a steady pitch. With a spread of
    // 0.2 and an input 0.1 above average, z is 0.5, g is 0.3 and the result lies about 0.15 above
    // the speaker's mean.
    const float s = std::clamp(static_cast<float>(spread), 0.1f, 0.8f);
    const float g = std::clamp(1.5f * s, 0.1f, 0.5f);
    const float z = std::clamp((f0 - average) / s, -2.5f, 2.5f);
    return f0Means_[speaker] + 0.8f * std::tanh(1.25f * z * g);
}

// Quantising comes last, so it also snaps the vibrato and the noise to the grid.
float DoZudu3PitchControl::applyEffects(float f0, const DoZudu3PitchSwitches& switches) {
    if (switches.vibrato) {
        const float onsetPeak = std::max({loudness_.newest(0), loudness_.newest(1), loudness_.newest(2)});
        const float before = std::min({loudness_.newest(3), loudness_.newest(4), loudness_.newest(5)});
        vibratoPhase_ += static_cast<float>(random_.next15Bits()) * 1.9175345e-6f + 0.2199115f;
        if (vibratoPhase_ >= twoPi) {
            vibratoPhase_ -= twoPi;
        }
        if (onsetPeak - before > 0.1f) {  // an onset re-phases the vibrato
            float towards = 5.340708f - vibratoPhase_;
            // Takes the shorter way round the circle. From phase 1 the plain distance of about
            // 4.34 becomes -1.94, and a quarter of it moves the phase to about 0.51.
            if (towards <= -std::numbers::pi_v<float>) {
                towards += twoPi;
            } else if (towards > std::numbers::pi_v<float>) {
                towards -= twoPi;
            }
            vibratoPhase_ += 0.25f * towards;
        }
        f0 += 0.25f * std::cos(vibratoPhase_);
    }
    if (switches.noise) {
        f0 += static_cast<float>(random_.next15Bits()) * 0.00018311106f - 3.0f;
    }
    if (switches.quantise) {
        // Snaps to steps of 0.5 towards zero: 0.7 becomes 0.5 and -0.7 becomes -0.5.
        f0 = 0.5f * std::trunc(2.0f * f0);
    }
    return f0;
}

DoZudu3PitchResult DoZudu3PitchControl::step(const float* mel, float f0, float loudnessInput, int speaker,
                                             const DoZudu3PitchSwitches& switches, std::uint32_t block) {
    DoZudu3PitchResult result;
    f0 = boundedOctaves(f0);
    loudnessInput = boundedDecibels(loudnessInput);
    if (version_ == 4) {
        // The transposition is added after the mapping, so it does not enter the running averages
        // and cannot be cancelled by them.
        result.f0 = mapZScore(f0, loudnessInput, speaker, block, result.loudness) + switches.transposition;
    } else {
        result.estimate = loudnessEstimate(mel);
        if (version_ == 2) {
            result.loudness = result.estimate;
            result.f0 = f0 + switches.transposition;
        } else {
            result.f0 = mapMeanMatched(f0, result.estimate, speaker, switches.adaptive, block == 0, result.loudness) +
                        switches.transposition;
        }
    }
    result.f0 = applyEffects(result.f0, switches);
    return result;
}

}  // namespace kestrane::ai
