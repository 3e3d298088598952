#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/SpectralCrossSynthesis.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenSetABC.hpp"

#include <vector>

namespace kestrane::core::nodes {

// The spectral vocoder of FAudioNodeVocoderFFT (A's magnitudes with B's phases) with a third child C
// whose output, delayed to line up, is blended in while two control inputs say so: a count above its
// threshold and a level between a lower and an upper bound. The blend weight rises from 0 to dryWeight
// over the first third of each half block. With any child missing or disabled the block passes untouched.
class VAudioNodeVocoderFFT : public FAudioNodeWithChildrenSetABC {
public:
    static constexpr int overlapId = 5;
    static constexpr int fftSizeId = 6;
    static constexpr int countId = 7;
    static constexpr int levelId = 8;
    static constexpr int upperLevelId = 9;
    static constexpr int lowerLevelId = 10;
    static constexpr int countThresholdId = 11;
    static constexpr int reservedId = 12;
    static constexpr int dryWeightId = 13;

    VAudioNodeVocoderFFT();
    explicit VAudioNodeVocoderFFT(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;
    void setBlockSize(std::size_t maxFrames) override;

    int getFftSize() const noexcept { return synthesis_.frameLength(); }

private:
    static const Setting settings[];
    void vocodeSlice(float* samples, std::size_t frames);
    void blendDry(float* samples, std::size_t frames) const;

    VariableInteger overlap_;
    VariableInteger fftSize_;
    VariableInteger count_;
    VariableFloat level_;
    VariableFloat upperLevel_;
    VariableFloat lowerLevel_;
    VariableFloat countThreshold_;
    VariableFloat reserved_;
    VariableFloat dryWeight_;
    std::vector<float> phaseInput_;
    std::vector<float> dryInput_;
    std::vector<float> dryOutput_;
    dsp::SpectralCrossSynthesis synthesis_;
};

}  // namespace kestrane::core::nodes
