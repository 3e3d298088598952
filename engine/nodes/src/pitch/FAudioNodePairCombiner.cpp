#include "kestrane/nodes/pitch/FAudioNodePairCombiner.hpp"

#include "support/NodeSettings.hpp"

#include <algorithm>

namespace kestrane::core::nodes {

FAudioNodePairCombiner::FAudioNodePairCombiner(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenSetAB(context) {
    for (std::vector<float>& copy : copies_) {
        copy.assign(context.maxBlockSize, 0.0f);
    }
}

void FAudioNodePairCombiner::setBlockSize(std::size_t maxFrames) {
    if (maxFrames != copies_[0].size()) {
        for (std::vector<float>& copy : copies_) {
            copy.assign(maxFrames, 0.0f);
        }
    }
    FAudioNodeWithChildren::setBlockSize(maxFrames);
}

void FAudioNodePairCombiner::runBoth(float* left, float* right, std::size_t frames) {
    std::copy(left, left + frames, copies_[0].begin());
    if (right == nullptr) {
        getChildA()->processMono(left, frames);
        getChildB()->processMono(copies_[0].data(), frames);
        return;
    }
    std::copy(right, right + frames, copies_[1].begin());
    getChildA()->processStereo(left, right, frames);
    getChildB()->processStereo(copies_[0].data(), copies_[1].data(), frames);
}

}  // namespace kestrane::core::nodes
