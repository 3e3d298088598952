#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/SpectralCrossSynthesis.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"

#include <vector>

namespace kestrane::core::nodes {

// Spectral vocoder of two children run on the same input: the output has child A's magnitude spectrum
// with child B's phases, so A's spectral shape sounds at B's pitch and timing. It lags by fftSize
// samples; two children that pass the input give it back 1.5 times as loud
// (limited to [-1, 1]). With a child missing or disabled the block passes untouched.
class FAudioNodeVocoderFFT : public FAudioNodeWithChildrenSetAB {
public:
    static constexpr int overlapId = 4;
    static constexpr int fftSizeId = 5;

    FAudioNodeVocoderFFT();
    explicit FAudioNodeVocoderFFT(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 4 overlap [2, 32]; 5 frame length, taken to the nearest power of two in [16, 2048].
    int setParameter(int id, float value) override;
    void setBlockSize(std::size_t maxFrames) override;

    int getFftSize() const noexcept { return synthesis_.frameLength(); }

private:
    static const Setting settings[];
    void vocodeSlice(float* samples, std::size_t frames);

    VariableInteger overlap_;
    VariableInteger fftSize_;
    std::vector<float> phaseInput_;
    dsp::SpectralCrossSynthesis synthesis_;
};

}  // namespace kestrane::core::nodes
