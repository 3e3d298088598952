#pragma once

#include "kestrane/graph/FAudioNodeWithChildren.hpp"

namespace kestrane::core::nodes {

// The serial chain: its enabled children run one after another on the same block, each on the output
// of the one before. Disabled children are skipped and keep their state; the tube adds no gain or clamp.
class FAudioNodeTube : public FAudioNodeWithChildrenNode {
public:
    using FAudioNodeWithChildrenNode::FAudioNodeWithChildrenNode;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // The buffer goes to each child as it is, so the channel-count check happens in the children.
    void process(AudioBuffer& buffer) override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
};

}  // namespace kestrane::core::nodes
