#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/PeakEnvelope.hpp"
#include "kestrane/dsp/PitchCorrection.hpp"
#include "kestrane/dsp/SpectralPitchShifter.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"

#include <span>
#include <string>

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::nodes {

// Auto-tune inside a spectral chain: the sung frequency (pushed in by a parameter link from a pitch
// tracker) is snapped to the nearest note of a major, pentatonic or chromatic scale on a key, to a fixed
// scale degree, or in manual mode to a given note or an interval above or below it. A pitch within the
// tolerance of its note is left alone. A new correction waits for the retune time; no correction (also
// when no note qualifies) applies at once. The chosen note can be published to a graph parameter.
class VAudioNodeAutoTuneFFT : public FAudioNodeFFT {
public:
    static constexpr int sungFrequencyId = 2;
    static constexpr int keyId = 3;
    static constexpr int stepId = 4;
    static constexpr int directionId = 5;
    static constexpr int scaleId = 6;
    static constexpr int formantsId = 7;
    static constexpr int toleranceId = 8;
    static constexpr int retuneTimeId = 9;
    static constexpr int manualId = 10;
    static constexpr int publishId = 11;
    static constexpr int outputNameId = 12;
    static constexpr int manualFrequencyId = 13;
    static constexpr int degreeId = 14;
    static constexpr int intervalId = 15;

    // Direction of a search: the nearest note, or only notes below or above.
    enum Direction : int { nearest = 0, downward = 1, upward = 2 };

    VAudioNodeAutoTuneFFT();
    explicit VAudioNodeAutoTuneFFT(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    int setParameter(int id, float value) override;
    // 12: the graph parameter that receives the note (empty: "tuned").
    int setParameterString(int id, std::string_view text) override;
    void processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize, int overlap,
                         bool fullSpectrum) noexcept override;

    // The note of row nearest to frequency, moved by `steps` scale steps away from it; with a degree
    // (1-based), the nearest of that degree in any octave. Only notes on the side `direction` names
    // qualify where it matters; 0 when none does.
    static double findScaleNote(std::span<const double> row, float frequency, int steps, int direction, int degree);
    // The row's note `interval` scale steps above (or, downward, below) the manual frequency; 0 when the
    // manual frequency is no note of the row.
    double findIntervalNote(std::span<const double> row) const;

    double getAppliedRatio() const noexcept { return retune_.appliedRatio(); }
    double getTarget() const noexcept { return target_; }

private:
    static const Setting settings[];
    std::span<const double> scaleRow() const;
    double chooseTarget(std::span<const double> row, int degree) const;
    void publish(double target);

    VariableFloat sungFrequency_;
    VariableInteger key_;
    VariableInteger step_;
    VariableInteger direction_;
    VariableInteger scale_;
    VariableBoolean formants_;
    VariableFloat tolerance_;
    VariableFloat retuneTime_;
    VariableBoolean manual_;
    VariableBoolean publish_;
    std::string outputName_;
    VariableFloat manualFrequency_;
    VariableInteger degree_;
    VariableInteger interval_;
    bool intervalSet_ = false;
    AudioGraph* graph_;
    double target_ = -1.0;
    dsp::RetuneTimer retune_;
    dsp::SpectralPitchShifter shifter_;
    dsp::PeakEnvelope envelope_;
};

}  // namespace kestrane::core::nodes
