#pragma once

#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"

#include <vector>

namespace kestrane::core::nodes {

// Base of the two-child nodes that run child A (on the block) and child B (on a copy of it) and combine
// their outputs sample by sample. Holds the copies, sized to the block size; longer blocks are taken in
// slices of that size.
class FAudioNodePairCombiner : public FAudioNodeWithChildrenSetAB {
public:
    explicit FAudioNodePairCombiner(const NodeConstructorContext& context);

    void setBlockSize(std::size_t maxFrames) override;

protected:
    static bool runs(const FAudioNode* child) { return child != nullptr && child->isEnabled(); }
    // Runs A on `left`/`right` and B on copies; `right` null means mono. The copies hold B's output.
    void runBoth(float* left, float* right, std::size_t frames);
    // The longest slice the copies hold.
    std::size_t sliceFrames() const noexcept { return copies_[0].size(); }

    std::vector<float> copies_[2];
};

}  // namespace kestrane::core::nodes
