#pragma once

#include "kestrane/graph/FAudioNodeWithChildren.hpp"

#include <array>

namespace kestrane::core::nodes {

// A container with designated children A and B (the two inputs of mixes, vocoders, side chains), added
// as its first and second child. A designated child that is removed from the container stops being
// designated: its getter answers null from then on, so no designated pointer outlives its node.
class FAudioNodeWithChildrenSetAB : public FAudioNodeWithChildren {
public:
    using FAudioNodeWithChildren::FAudioNodeWithChildren;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // Fills the next designated place: position 0, 1 (2 in SetABC) only when exactly that many children
    // are there, a negative position the place that the current child count names.
    void addChild(FAudioNode* child, int position) override;
    void adoptChild(std::shared_ptr<FAudioNode> child, int position) override;

    // Null is ignored; otherwise the node becomes child A (B) and is appended, owned by the container.
    virtual void setChildA(FAudioNode* child);
    virtual void setChildB(FAudioNode* child);

    FAudioNode* getChildA() const noexcept { return designated_[0]; }
    FAudioNode* getChildB() const noexcept { return designated_[1]; }

protected:
    static constexpr int maxDesignated = 3;

    // How many designated places this class has, and the setter of each.
    virtual int designatedCount() const noexcept;
    virtual void setDesignated(int place, FAudioNode* child);
    void designate(int place, FAudioNode* child);
    // The designated place a child added at `position` takes; throws when there is none.
    int placeFor(int position) const;
    void forgetChild(FAudioNode* child) override;

    std::array<FAudioNode*, maxDesignated> designated_{};
};

}  // namespace kestrane::core::nodes
