#pragma once

#include "kestrane/graph/FAudioNode.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::core::nodes {

// A node that owns other nodes, in processing order. It does not process them itself: the containers
// that run children call them, skipping every child that is not enabled. Failures of the child
// operations are AudioGraphException and change nothing.
class FAudioNodeWithChildren : public FAudioNode {
public:
    using ChildList = std::vector<std::shared_ptr<FAudioNode>>;

    using FAudioNode::FAudioNode;
    // Releases the children in list order, first child first.
    ~FAudioNodeWithChildren() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    bool hasChildren() const override;
    // Passes the block size to every enabled child, in order.
    void setBlockSize(std::size_t maxFrames) override;

    // A position below 0 or past the last child appends; otherwise the child takes that position.
    virtual void insertChild(std::shared_ptr<FAudioNode> child, int position);
    // Takes ownership of the node (at most once per node) and inserts it; on a throw the caller keeps it.
    virtual void addChild(FAudioNode* child, int position);
    // The same for a node that already has its shared owner (one built on another thread than the one
    // linking it in), so that only the list's growth could allocate here.
    virtual void adoptChild(std::shared_ptr<FAudioNode> child, int position);
    // When the child list is full and `room` has more capacity, the children move into `room`'s storage
    // and `room` takes the old storage: an insertion right after it allocates nothing.
    void makeRoomForChild(ChildList& room);
    virtual const ChildList& getChildren() const;
    // Removes the node from the first container, depth first in child order, that holds it directly;
    // false when no container of the subtree does.
    virtual bool removeChild(FAudioNode* child);
    // The same, handing the removed node's ownership to the caller (null when no container holds it).
    std::shared_ptr<FAudioNode> detachChild(FAudioNode* child);
    // The first node of that name in depth-first pre-order; with recursive false only direct children.
    virtual FAudioNode* findChild(std::string name, bool recursive) const;
    // Exchanges the places of two direct children.
    virtual void swapChildren(FAudioNode* first, FAudioNode* second);
    virtual std::int64_t indexOfChild(FAudioNode* child) const;
    virtual std::size_t getChildCount() const;

protected:
    // Called while the child is still owned, just before it leaves this container's list for good.
    virtual void forgetChild(FAudioNode* child);

    ChildList children_;
};

// The base of the structure nodes that run their children (serial chains, mixes, switches).
class FAudioNodeWithChildrenNode : public FAudioNodeWithChildren {
public:
    using FAudioNodeWithChildren::FAudioNodeWithChildren;

    std::string_view getTypeName() const override;
};

}  // namespace kestrane::core::nodes
