#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/PeakEnvelope.hpp"
#include "kestrane/dsp/SpectralPitchShifter.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"

namespace kestrane::core::nodes {

// Spectral pitch shift that maps an input frequency (normally the sung pitch, pushed by a parameter
// link) from 80 .. 400 Hz linearly onto a chosen output range and shifts by output / input. The target
// is recomputed only when the input moves by more than 1 / (2 x sensitivity) of its last value, so
// small wobbles of the pitch track do not make the ratio jitter. Works inside a spectral chain and
// resynthesises every frame, even at a ratio of 1.
class VAudioNodeVariablePitchFFT : public FAudioNodeFFT {
public:
    static constexpr int inputFrequencyId = 2;
    static constexpr int outputLowId = 3;
    static constexpr int outputHighId = 4;
    static constexpr int formantsId = 5;
    static constexpr int envelopePointsId = 6;
    static constexpr int sensitivityId = 7;

    VAudioNodeVariablePitchFFT();
    explicit VAudioNodeVariablePitchFFT(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // 2 input Hz [80, 400]; 3 output for 80 Hz [40, 800]; 4 output for 400 Hz [40, 800] (the two never
    // cross: the one set last drags the other along); 5 formants kept (> 0.5); 6 envelope points
    // [2, 50]; 7 sensitivity [0.01, 50].
    int setParameter(int id, float value) override;
    void processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize, int overlap,
                         bool fullSpectrum) noexcept override;

    // The ratio the last frame was shifted by.
    double getCurrentRatio() const noexcept { return ratio_; }

private:
    static const Setting settings[];
    void followInput();

    VariableFloat inputFrequency_;
    VariableFloat outputLow_;
    VariableFloat outputHigh_;
    VariableBoolean formants_;
    VariableInteger envelopePoints_;
    VariableFloat sensitivity_;
    double lastInput_ = -1.0;
    double target_ = -1.0;
    double ratio_ = 1.0;
    dsp::SpectralPitchShifter shifter_;
    dsp::PeakEnvelope envelope_;
};

}  // namespace kestrane::core::nodes
