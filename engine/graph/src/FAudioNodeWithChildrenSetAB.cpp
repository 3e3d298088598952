/*
 * Gives a container a fixed number of designated places, each remembering one child by raw pointer
 * beside the owning list. addChild and adoptChild ask placeFor for the place, add the child to the
 * list, then record it in designated_. When a child is detached, forgetChild clears its place.
 */
#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/ContainerMessages.hpp"

namespace kestrane::core::nodes {

using exceptions::AudioGraphException;

std::string_view FAudioNodeWithChildrenSetAB::getTypeName() const { return "FAudioNodeWithChildrenSetAB"; }

std::string_view FAudioNodeWithChildrenSetAB::getVersion() const { return "1.0.0"; }

// Places fill in order, so the child count is the next free place. With two places and one child,
// -1 and 1 both give 1, 0 is a mismatch and 2 is too large.
int FAudioNodeWithChildrenSetAB::placeFor(int position) const {
    const int places = designatedCount();
    if (position >= places) {
        throw AudioGraphException(containermessages::designatedPositionTooLarge);
    }
    const auto count = static_cast<int>(getChildCount());
    if (position < 0) {
        if (count >= places) {
            throw AudioGraphException(containermessages::noFreeDesignatedPlace);
        }
        return count;
    }
    if (count != position) {
        throw AudioGraphException(containermessages::designatedPositionMismatch);
    }
    return position;
}

void FAudioNodeWithChildrenSetAB::addChild(FAudioNode* child, int position) {
    if (child == nullptr) {
        throw AudioGraphException(containermessages::nullChild);
    }
    // placeFor throws before ownership is taken, so the caller keeps a child that found no place.
    setDesignated(placeFor(position), child);
}

void FAudioNodeWithChildrenSetAB::adoptChild(std::shared_ptr<FAudioNode> child, int position) {
    if (child == nullptr) {
        throw AudioGraphException(containermessages::nullChild);
    }
    const int place = placeFor(position);
    // The raw pointer is read before the move empties child, and recorded only once the list has
    // accepted the node.
    FAudioNode* const adopted = child.get();
    FAudioNodeWithChildren::adoptChild(std::move(child), -1);
    designated_[place] = adopted;
}

void FAudioNodeWithChildrenSetAB::setChildA(FAudioNode* child) { designate(0, child); }

void FAudioNodeWithChildrenSetAB::setChildB(FAudioNode* child) { designate(1, child); }

int FAudioNodeWithChildrenSetAB::designatedCount() const noexcept { return 2; }

void FAudioNodeWithChildrenSetAB::setDesignated(int place, FAudioNode* child) {
    if (place == 0) {
        setChildA(child);
    } else {
        setChildB(child);
    }
}

// Null is ignored here, while addChild throws for it.
void FAudioNodeWithChildrenSetAB::designate(int place, FAudioNode* child) {
    if (child == nullptr) {
        return;
    }
    FAudioNodeWithChildren::addChild(child, -1);
    designated_[place] = child;
}

// Without this, the place would keep pointing at a node the container no longer owns.
void FAudioNodeWithChildrenSetAB::forgetChild(FAudioNode* child) {
    for (FAudioNode*& designated : designated_) {
        if (designated == child) {
            designated = nullptr;
        }
    }
}

}  // namespace kestrane::core::nodes
