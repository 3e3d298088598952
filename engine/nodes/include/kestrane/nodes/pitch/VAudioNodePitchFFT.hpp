#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/PeakEnvelope.hpp"
#include "kestrane/dsp/SpectralPitchShifter.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"

namespace kestrane::core::nodes {

// Spectral pitch shift by a ratio or an interval in semitones (each setting keeps the other in step),
// optionally keeping the formants in place; works inside a spectral chain. At a ratio of 1 the frame is
// left exactly as it came.
class VAudioNodePitchFFT : public FAudioNodeFFT {
public:
    static constexpr int ratioId = 2;
    static constexpr int semitonesId = 3;
    static constexpr int formantsId = 4;
    static constexpr int envelopePointsId = 5;

    VAudioNodePitchFFT();
    explicit VAudioNodePitchFFT(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // 2 ratio [0.125, 8]; 3 semitones [-36, 36]; 4 formants kept (> 0.5); 5 envelope points [2, 200].
    int setParameter(int id, float value) override;
    void processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize, int overlap,
                         bool fullSpectrum) noexcept override;

    float getRatio() const noexcept { return ratio_.value; }
    float getSemitones() const noexcept { return semitones_.value; }

private:
    static const Setting settings[];
    VariableFloat ratio_;
    VariableFloat semitones_;
    VariableBoolean formants_;
    VariableInteger envelopePoints_;
    dsp::SpectralPitchShifter shifter_;
    dsp::PeakEnvelope envelope_;
};

}  // namespace kestrane::core::nodes
