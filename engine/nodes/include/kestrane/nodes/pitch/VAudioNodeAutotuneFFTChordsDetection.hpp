#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/PeakEnvelope.hpp"
#include "kestrane/dsp/PitchCorrection.hpp"
#include "kestrane/dsp/SpectralPitchShifter.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"

namespace kestrane::core::nodes {

// Auto-tune to the tones of a chord inside a spectral chain: the sung frequency (pushed in by a
// parameter link) is snapped to the nearest tone of the chosen chord in octaves 2 to 8, or to the next
// one above or below. Within the tolerance nothing is corrected; a new correction waits for the retune
// time. The chord's first three pitch classes are used, a chord of fewer filled up with C.
class VAudioNodeAutotuneFFTChordsDetection : public FAudioNodeFFT {
public:
    static constexpr int sungFrequencyId = 2;
    static constexpr int chordId = 3;
    static constexpr int formantsId = 4;
    static constexpr int directionId = 5;
    static constexpr int toleranceId = 6;
    static constexpr int retuneTimeId = 7;

    VAudioNodeAutotuneFFTChordsDetection();
    explicit VAudioNodeAutotuneFFTChordsDetection(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize, int overlap,
                         bool fullSpectrum) noexcept override;

    // The chord tone nearest to frequency on the side the direction allows (2 above, 1 below, else
    // either); 0 when none qualifies.
    double findChordTone(float frequency) const;

    double getAppliedRatio() const noexcept { return retune_.appliedRatio(); }

private:
    static const Setting settings[];
    VariableFloat sungFrequency_;
    VariableInteger chord_;
    VariableBoolean formants_;
    VariableInteger direction_;
    VariableFloat tolerance_;
    VariableFloat retuneTime_;
    dsp::RetuneTimer retune_;
    dsp::SpectralPitchShifter shifter_;
    dsp::PeakEnvelope envelope_;
};

}  // namespace kestrane::core::nodes
