#pragma once

#include "kestrane/dsp/ReverbModel.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <memory>

namespace kestrane::core::nodes {

// Algorithmic room reverb over the comb-and-all-pass model of the signal blocks. In mono the buffer serves
// as both model inputs and outputs, so what stays is the right output computed with the left one as input.
// The mono attribute also decides whether the model sums its two inputs (any value other than 0 does).
class FAudioNodeReverb : public FAudioNode {
public:
    static constexpr int wetId = 2;
    static constexpr int dryId = 3;
    static constexpr int roomSizeId = 4;
    static constexpr int dampingId = 5;
    static constexpr int widthId = 6;
    static constexpr int freezeId = 7;

    FAudioNodeReverb();
    explicit FAudioNodeReverb(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2 wet [0, 1]; 3 dry [0, 1]; 4 room size [0, 1]; 5 damping [0, 2.5]; 6 width [0, 5]; 7 freeze (> 0.5).
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    VariableFloat wet_;
    VariableFloat dry_;
    VariableFloat roomSize_;
    VariableFloat damping_;
    VariableFloat width_;
    VariableBoolean freeze_;
    std::unique_ptr<dsp::ReverbModel> model_;
};

}  // namespace kestrane::core::nodes
