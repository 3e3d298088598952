#pragma once

#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"

#include <vector>

namespace kestrane::core::nodes {

// Runs children A and B on the same input and outputs the weighted sum of their outputs, limited to
// [-1, 1]. The gains follow the volumes with the smoothing time; a lone enabled child is scaled by its own
// gain; with neither the block passes. Blocks longer than the block size are taken in slices.
class FAudioNodeMix : public FAudioNodeWithChildrenSetAB {
public:
    static constexpr int volumeAId = 2;
    static constexpr int volumeBId = 3;
    static constexpr int smoothingTimeId = 4;

    FAudioNodeMix();
    explicit FAudioNodeMix(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2 volume A, 3 volume B [0, 1]; 4 smoothing time [0, 100] ms.
    int setParameter(int id, float value) override;
    void setBlockSize(std::size_t maxFrames) override;

private:
    static const Setting settings[];
    void mixSlice(float* left, float* right, std::size_t frames);
    static bool runs(const FAudioNode* child) { return child != nullptr && child->isEnabled(); }

    VariableFloat volumeA_;
    VariableFloat volumeB_;
    VariableFloat smoothingTime_;
    float gainA_ = 1.0f;
    float gainB_ = 1.0f;
    float coefficient_ = 0.0f;
    std::vector<float> scratch_[2];
};

}  // namespace kestrane::core::nodes
