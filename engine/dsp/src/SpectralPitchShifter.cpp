#include "kestrane/dsp/SpectralPitchShifter.hpp"

#include "kestrane/dsp/FastAtan2.hpp"
#include "kestrane/dsp/PeakEnvelope.hpp"
#include "kestrane/dsp/PhaseDeviation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::dsp {
namespace {

// Neighbouring synthesis phases this far apart have lost their precision.
constexpr float runawayPhaseGap = 524287.0f;

}  // namespace

void SpectralPitchShifter::analyse(const SpectralFrame& frame, float sampleRate, PhaseMeasure measure) {
    const int half = frame.fftSize / 2;
    bins_ = std::min(half + 1, maxBins);
    overlap_ = std::max(frame.overlap, 1);
    hop_ = frame.fftSize / overlap_;
    binHz_ = static_cast<double>(sampleRate) / frame.fftSize;
    expectedAdvance_ = hop_ * twoPi / frame.fftSize;
    for (int k = 0; k < bins_; ++k) {
        const float re = frame.spectrum[2 * k];
        const float im = frame.spectrum[2 * k + 1];
        const double magnitude = std::sqrt(static_cast<double>(im) * im + static_cast<double>(re) * re);
        const float phase = measure == PhaseMeasure::fast ? fastAtan2(im, re)
                                                          : static_cast<float>(std::atan2(static_cast<double>(im), re));
        const double advance =
            principalPhaseDeviation(static_cast<double>(phase) - lastPhase_[k] - k * expectedAdvance_);
        lastPhase_[k] = phase;
        analysisMagnitude_[k] = static_cast<float>(magnitude);
        analysisFrequency_[k] = static_cast<float>((k + advance * overlap_ * std::numbers::inv_pi * 0.5) * binHz_);
    }
}

void SpectralPitchShifter::shift(const SpectralFrame& frame, float sampleRate, double ratio, const Options& options,
                                 PeakEnvelope* formants, int envelopePoints) {
    analyse(frame, sampleRate, options.phase);
    if (formants != nullptr) {
        formants->build(magnitudes(), envelopePoints);
    }
    resynthesise(frame, ratio, options, formants);
}

void SpectralPitchShifter::resynthesise(const SpectralFrame& frame, double ratio, const Options& options,
                                        const PeakEnvelope* formants) {
    if (formants != nullptr) {
        // The pieces' turns stay within one turn of zero: nothing here can run away.
        keepFormants(frame, ratio, options, *formants);
        return;
    }
    mapBins(ratio, options.target);
    writeSpectrum(frame.spectrum);
    mirror(frame);
    realignRunawayPhases(options.runaway);
}

void SpectralPitchShifter::realignRunawayPhases(RunawayRule rule) {
    if (phasesRanAway(rule)) {
        if (rule == RunawayRule::resetState) {
            reset();
        } else {
            std::copy(lastPhase_.begin(), lastPhase_.end(), synthesisPhase_.begin());
        }
    }
}

void SpectralPitchShifter::mapBins(double ratio, TargetPrecision precision) {
    std::fill_n(synthesisMagnitude_.begin(), bins_, 0.0f);
    std::fill_n(synthesisFrequency_.begin(), bins_, 0.0f);
    const int last = bins_ - 1;
    const float singleRatio = static_cast<float>(ratio);
    for (int k = 0; k < bins_; ++k) {
        const double position = precision == TargetPrecision::singlePrecision
                                    ? static_cast<double>(static_cast<float>(k) * singleRatio)
                                    : k * ratio;
        // Beyond the top bin (or beyond any integer) the bin is dropped.
        if (!(position >= 0.0 && position < last + 1)) {
            continue;
        }
        const int target = static_cast<int>(position);
        synthesisMagnitude_[target] += analysisMagnitude_[k];
        synthesisFrequency_[target] = static_cast<float>(analysisFrequency_[k] * ratio);
    }
}

void SpectralPitchShifter::writeSpectrum(float* spectrum) {
    for (int k = 0; k < bins_; ++k) {
        const double deviation = (synthesisFrequency_[k] - k * binHz_) / binHz_;
        const double advance = k * expectedAdvance_ + deviation * twoPi / overlap_;
        synthesisPhase_[k] = static_cast<float>(synthesisPhase_[k] + advance);
        const double phase = synthesisPhase_[k];
        spectrum[2 * k] = static_cast<float>(std::cos(phase) * synthesisMagnitude_[k]);
        spectrum[2 * k + 1] = static_cast<float>(std::sin(phase) * synthesisMagnitude_[k]);
    }
}

// Keeping the formants moves energy between bands, and an octave down it keeps the envelope over twice as
// many partials; the frame is scaled back to the energy it was analysed with wherever the weights would
// add some, or a voice lowered with its formants comes out louder (a vibrato tone at -10 dBFS an octave
// down reached full scale in hundreds of samples).
void SpectralPitchShifter::keepFormants(const SpectralFrame& frame, double ratio, const Options& options,
                                        const PeakEnvelope& formants) {
    formantWeights_.build(formants, magnitudes(), binHz_, ratio);
    const auto bins = static_cast<std::size_t>(bins_);
    peakShift_.shift({magnitudes(), {lastPhase_.data(), bins}, {analysisFrequency_.data(), bins}, binHz_, overlap_},
                     ratio, &formantWeights_, frame.spectrum);
    double analysedEnergy = 0.0;
    for (int k = 0; k < bins_; ++k) {
        analysedEnergy += static_cast<double>(analysisMagnitude_[k]) * analysisMagnitude_[k];
    }
    double energy = 0.0;
    for (int i = 0; i < 2 * bins_; ++i) {
        energy += static_cast<double>(frame.spectrum[i]) * frame.spectrum[i];
    }
    if (energy > analysedEnergy) {
        const auto scale = static_cast<float>(std::sqrt(analysedEnergy / energy));
        std::for_each_n(frame.spectrum, 2 * bins_, [scale](float& value) { value *= scale; });
    }
    holdToPlainShiftLevel(frame, ratio, options);
    mirror(frame);
}

// The peaks keep their bins' common phase where the plain shift lets each bin's phase run on its own, so
// of two frames of the same energy the plain one loses more to the synthesis window and the overlap: speech a
// fourth or a fifth up came out 1.5 to 2.2 dB louder with its formants kept. The plain shift runs beside
// (its phases stay its own) as the level the frame is held to.
void SpectralPitchShifter::holdToPlainShiftLevel(const SpectralFrame& frame, double ratio, const Options& options) {
    mapBins(ratio, options.target);
    writeSpectrum(plainSpectrum_.data());
    realignRunawayPhases(RunawayRule::realignPhases);
    const float scale = plainLevel_.gainFor(plainSpectrum_.data(), frame.spectrum, frame.fftSize, hop_);
    if (scale < 1.0f) {
        std::for_each_n(frame.spectrum, 2 * bins_, [scale](float& value) { value *= scale; });
    }
}

void SpectralPitchShifter::mirror(const SpectralFrame& frame) {
    if (frame.fullSpectrum) {
        float* const spectrum = frame.spectrum;
        for (int k = frame.fftSize / 2 + 1; k < frame.fftSize; ++k) {
            spectrum[2 * k] = spectrum[2 * (frame.fftSize - k)];
            spectrum[2 * k + 1] = -spectrum[2 * (frame.fftSize - k) + 1];
        }
    }
}

bool SpectralPitchShifter::phasesRanAway(RunawayRule rule) const {
    for (int k = 1; k < bins_; ++k) {
        const float gap = std::abs(synthesisPhase_[k] - synthesisPhase_[k - 1]);
        if (rule == RunawayRule::resetState) {
            if (gap >= runawayPhaseGap) {
                return true;
            }
        } else if (synthesisFrequency_[k] > 100.0f && gap / synthesisFrequency_[k] >= 10.0f) {
            return true;
        }
    }
    return false;
}

void SpectralPitchShifter::reset() {
    for (auto* values : {&lastPhase_, &synthesisPhase_, &analysisFrequency_, &analysisMagnitude_, &synthesisMagnitude_,
                         &synthesisFrequency_}) {
        values->fill(0.0f);
    }
    peakShift_.reset();
    plainLevel_.reset();
}

}  // namespace kestrane::dsp
