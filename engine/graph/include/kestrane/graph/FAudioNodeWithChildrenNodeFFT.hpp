#pragma once

#include "kestrane/graph/FAudioNodeWithChildren.hpp"

namespace kestrane::core::nodes {

// A container of spectral nodes only (FAudioNodeFFT); children are always appended.
class FAudioNodeWithChildrenNodeFFT : public FAudioNodeWithChildren {
public:
    using FAudioNodeWithChildren::FAudioNodeWithChildren;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // Refuses a node that is not spectral (null included), so the children can be run as spectral nodes.
    void insertChild(std::shared_ptr<FAudioNode> child, int position) override;
    // Refuses a node that is not spectral; the position is ignored.
    void addChild(FAudioNode* child, int position) override;
    // As addChild: spectral nodes only, appended.
    void adoptChild(std::shared_ptr<FAudioNode> child, int position) override;
    // A node that is not spectral cannot be here or below: false without searching.
    bool removeChild(FAudioNode* child) override;
};

}  // namespace kestrane::core::nodes
