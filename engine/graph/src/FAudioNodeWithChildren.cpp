/*
 * Keeps an ordered list of child nodes with shared ownership and lets a tree of such containers be
 * searched and edited. addChild and adoptChild refuse null and then pass through insertChild,
 * which a derived container can override to restrict what enters. Removal and lookup by name go
 * depth first into nested containers, whereas swapping and indexing look at direct children.
 * forgetChild is called on the container that holds a node just before the node leaves its list.
 */
#include "kestrane/graph/FAudioNodeWithChildren.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/ContainerMessages.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kestrane::core::nodes {
namespace {

using exceptions::AudioGraphException;

auto holding(const FAudioNode* node) {
    return [node](const std::shared_ptr<FAudioNode>& held) { return held.get() == node; };
}

// Dereferences the entry, so the list must never hold null; addChild and adoptChild see to that
// before inserting.
FAudioNodeWithChildren* asContainer(const std::shared_ptr<FAudioNode>& node) {
    return node->hasChildren() ? dynamic_cast<FAudioNodeWithChildren*>(node.get()) : nullptr;
}

}  // namespace

FAudioNodeWithChildren::~FAudioNodeWithChildren() {
    // Releases the children from first to last, an order the vector's own destructor does not
    // promise.
    for (std::shared_ptr<FAudioNode>& child : children_) {
        child.reset();
    }
}

std::string_view FAudioNodeWithChildren::getTypeName() const { return "FAudioNodeWithChildren"; }

std::string_view FAudioNodeWithChildren::getVersion() const { return "1.1.0"; }

bool FAudioNodeWithChildren::hasChildren() const { return true; }

// Disabled children are passed over. A nested container hands the size on to its own children in
// the same way.
void FAudioNodeWithChildren::setBlockSize(std::size_t maxFrames) {
    for (const std::shared_ptr<FAudioNode>& child : children_) {
        if (child->isEnabled()) {
            child->setBlockSize(maxFrames);
        }
    }
}

// A negative position or one past the last child appends. With three children, 1 inserts before
// the second, while 3 and -1 both append.
void FAudioNodeWithChildren::insertChild(std::shared_ptr<FAudioNode> child, int position) {
    if (position < 0 || static_cast<std::size_t>(position) >= children_.size()) {
        children_.push_back(std::move(child));
    } else {
        children_.insert(children_.begin() + position, std::move(child));
    }
}

// Takes ownership of the raw pointer, which must not already belong to a shared_ptr, or the node
// would be deleted twice. If insertChild throws, the child is deleted with the temporary owner.
void FAudioNodeWithChildren::addChild(FAudioNode* child, int position) {
    if (child == nullptr) {
        throw AudioGraphException(containermessages::nullChild);
    }
    insertChild(std::shared_ptr<FAudioNode>(child), position);
}

void FAudioNodeWithChildren::adoptChild(std::shared_ptr<FAudioNode> child, int position) {
    if (child == nullptr) {
        throw AudioGraphException(containermessages::nullChild);
    }
    insertChild(std::move(child), position);
}

// Lets a caller allocate ahead: when the list is full and room is larger, the children move into
// room's storage and the two are swapped. With 4 children in capacity 4 and a room of 8, the next
// insert needs no allocation. The old storage leaves in room for the caller to free, and whatever
// room held before is dropped.
void FAudioNodeWithChildren::makeRoomForChild(ChildList& room) {
    if (children_.size() < children_.capacity() || room.capacity() <= children_.size()) {
        return;
    }
    room.clear();
    std::move(children_.begin(), children_.end(), std::back_inserter(room));
    children_.swap(room);
}

const FAudioNodeWithChildren::ChildList& FAudioNodeWithChildren::getChildren() const { return children_; }

bool FAudioNodeWithChildren::removeChild(FAudioNode* child) { return detachChild(child) != nullptr; }

// Returns the owner of the removed node, or null when it is nowhere in the tree. The child is
// asked for its type name first, so it must still be alive.
std::shared_ptr<FAudioNode> FAudioNodeWithChildren::detachChild(FAudioNode* child) {
    if (child == nullptr || child->getTypeName().empty()) {
        throw AudioGraphException(containermessages::cannotRemove);
    }
    for (const std::shared_ptr<FAudioNode>& entry : children_) {
        if (entry.get() == child) {
            // This copy keeps the node alive through forgetChild and the erase. The erase also
            // invalidates entry and the loop, hence the immediate return.
            std::shared_ptr<FAudioNode> detached = entry;
            forgetChild(child);
            std::erase_if(children_, holding(child));
            return detached;
        }
        FAudioNodeWithChildren* const container = asContainer(entry);
        if (container != nullptr) {
            if (std::shared_ptr<FAudioNode> detached = container->detachChild(child)) {
                return detached;
            }
        }
    }
    return nullptr;
}

// Searches one child's whole subtree before going on to its next sibling, so the first match in
// that order wins when names repeat.
FAudioNode* FAudioNodeWithChildren::findChild(std::string name, bool recursive) const {
    for (const std::shared_ptr<FAudioNode>& entry : children_) {
        if (entry->getName() == name) {
            return entry.get();
        }
        FAudioNodeWithChildren* const container = recursive ? asContainer(entry) : nullptr;
        if (container != nullptr) {
            if (FAudioNode* const found = container->findChild(name, true)) {
                return found;
            }
        }
    }
    return nullptr;
}

void FAudioNodeWithChildren::swapChildren(FAudioNode* first, FAudioNode* second) {
    const auto firstEntry = std::find_if(children_.begin(), children_.end(), holding(first));
    const auto secondEntry = std::find_if(children_.begin(), children_.end(), holding(second));
    if (first == nullptr || second == nullptr || firstEntry == children_.end() || secondEntry == children_.end()) {
        throw AudioGraphException(containermessages::cannotSwap);
    }
    std::iter_swap(firstEntry, secondEntry);
}

// Throws for null or a node that is not a direct child, so the result is always a valid index.
std::int64_t FAudioNodeWithChildren::indexOfChild(FAudioNode* child) const {
    const auto found = std::find_if(children_.begin(), children_.end(), holding(child));
    if (child == nullptr || found == children_.end()) {
        throw AudioGraphException(containermessages::notAChild);
    }
    return found - children_.begin();
}

std::size_t FAudioNodeWithChildren::getChildCount() const { return children_.size(); }

void FAudioNodeWithChildren::forgetChild(FAudioNode*) {}

std::string_view FAudioNodeWithChildrenNode::getTypeName() const { return "FAudioNodeWithChildrenNode"; }

}  // namespace kestrane::core::nodes
