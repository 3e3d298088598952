#pragma once

#include "kestrane/dsp/FormantWeights.hpp"
#include "kestrane/dsp/PeakLockedShift.hpp"
#include "kestrane/dsp/ShiftLevelMatch.hpp"
#include "kestrane/dsp/SpectralFrame.hpp"

#include <array>
#include <span>

namespace kestrane::dsp {

class PeakEnvelope;

// Phase-vocoder pitch shift of successive frames of one signal: every bin's true frequency is measured
// from its phase advance since the previous frame, the bin moves to k x ratio carrying that frequency
// times the ratio, and the synthesis phases advance by the moved frequencies. Holds fixed arrays for
// frames of up to 4096 points and plans its transforms on construction, so a frame of any supported size
// allocates nothing.
class SpectralPitchShifter {
public:
    static constexpr int maxBins = 2049;

    // How a bin's phase is measured: the polynomial arctangent, or the library's in double precision.
    enum class PhaseMeasure { fast, exact };
    // Whether the target bin k x ratio is computed in single or double precision (they differ on the
    // rounding of a few bins).
    enum class TargetPrecision { singlePrecision, doublePrecision };
    // What a frame whose synthesis phases ran away does once it has been written: zero the whole state,
    // or take the analysis phases as the new synthesis phases.
    enum class RunawayRule { resetState, realignPhases };

    struct Options {
        PhaseMeasure phase = PhaseMeasure::fast;
        TargetPrecision target = TargetPrecision::singlePrecision;
        RunawayRule runaway = RunawayRule::resetState;
    };

    // Measures the magnitudes and true frequencies of bins 0 to fftSize/2 and keeps the phases for the
    // next frame.
    void analyse(const SpectralFrame& frame, float sampleRate, PhaseMeasure measure);

    // The magnitudes of bins 0 to fftSize/2 of the frame analysed last.
    std::span<const float> magnitudes() const { return {analysisMagnitude_.data(), static_cast<std::size_t>(bins_)}; }

    // Rewrites the frame analysed last at ratio times its pitch. With formants, the frame's peaks move as
    // whole pieces (PeakLockedShift) weighted by the formants' envelope (FormantWeights), and the frame
    // is scaled back wherever it would leave more energy than it was analysed with, and to the plain
    // shift's output level wherever it would be louder (ShiftLevelMatch).
    void resynthesise(const SpectralFrame& frame, double ratio, const Options& options,
                      const PeakEnvelope* formants = nullptr);

    // analyse and resynthesise in one step. With an envelope, it is first built over the frame's own
    // magnitudes from at most envelopePoints points, and keeps the formants in place.
    void shift(const SpectralFrame& frame, float sampleRate, double ratio, const Options& options,
               PeakEnvelope* formants = nullptr, int envelopePoints = 0);

    // Zeroes every phase, magnitude and frequency.
    void reset();

private:
    void mapBins(double ratio, TargetPrecision precision);
    void writeSpectrum(float* spectrum);
    void realignRunawayPhases(RunawayRule rule);
    void keepFormants(const SpectralFrame& frame, double ratio, const Options& options, const PeakEnvelope& formants);
    void holdToPlainShiftLevel(const SpectralFrame& frame, double ratio, const Options& options);
    static void mirror(const SpectralFrame& frame);
    bool phasesRanAway(RunawayRule rule) const;

    int bins_ = 0;
    int hop_ = 0;
    int overlap_ = 1;
    double binHz_ = 0.0;
    double expectedAdvance_ = 0.0;
    std::array<float, maxBins> lastPhase_{};
    std::array<float, maxBins> synthesisPhase_{};
    std::array<float, maxBins> analysisFrequency_{};
    std::array<float, maxBins> analysisMagnitude_{};
    std::array<float, maxBins> synthesisMagnitude_{};
    std::array<float, maxBins> synthesisFrequency_{};
    std::array<float, 2 * maxBins> plainSpectrum_{};
    FormantWeights formantWeights_;
    PeakLockedShift peakShift_;
    ShiftLevelMatch plainLevel_;
};

}  // namespace kestrane::dsp
