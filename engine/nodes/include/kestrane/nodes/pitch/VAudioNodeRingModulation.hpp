#pragma once

#include "kestrane/nodes/pitch/FAudioNodePairCombiner.hpp"

namespace kestrane::core::nodes {

// Ring modulation: the product of child A's and child B's outputs, scaled by two gains and driven into a
// saturating 16-bit quantiser, so that any product above about -90 dB comes out at full scale. With a child
// missing or disabled the block passes.
class VAudioNodeRingModulation : public FAudioNodePairCombiner {
public:
    static constexpr int gain1Id = 2;
    static constexpr int gain2Id = 3;

    VAudioNodeRingModulation();
    explicit VAudioNodeRingModulation(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;

    // The quantiser: saturates at -1 and 32767/32767, in steps of 1/32767.
    static float quantise(float value);

private:
    static const Setting settings[];
    void modulate(float* a, const float* b, std::size_t frames) const;

    VariableFloat gain1_;
    VariableFloat gain2_;
};

}  // namespace kestrane::core::nodes
