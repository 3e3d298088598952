/*
 * Adds no data members to its base node, whose constructors it inherits.
 */
#pragma once

#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Outputs silence.
class FAudioNodeMute : public FAudioNode {
public:
    using FAudioNode::FAudioNode;
    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // The buffer is both input and output; an escaping exception would call std::terminate.
    void processMono(float* samples, std::size_t frames) noexcept override;
};

}  // namespace kestrane::core::nodes
