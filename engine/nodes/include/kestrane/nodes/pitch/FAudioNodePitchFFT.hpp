#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/SpectralPitchShifter.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"

namespace kestrane::core::nodes {

// Spectral pitch shift by a fixed ratio; works inside a spectral chain. At a ratio of 1 the frame is
// left exactly as it came.
class FAudioNodePitchFFT : public FAudioNodeFFT {
public:
    static constexpr int ratioId = 2;

    FAudioNodePitchFFT();
    explicit FAudioNodePitchFFT(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // 2 ratio [0, 10]; 0 folds every bin onto bin 0.
    int setParameter(int id, float value) override;
    void processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize, int overlap,
                         bool fullSpectrum) noexcept override;

private:
    static const Setting settings[];
    VariableFloat ratio_;
    dsp::SpectralPitchShifter shifter_;
};

}  // namespace kestrane::core::nodes
