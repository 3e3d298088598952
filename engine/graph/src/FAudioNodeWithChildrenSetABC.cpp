/*
 * Adds a third designated child at place 2: the count of 3 lets placeFor accept it, and
 * setDesignated handles that place itself and leaves the others to the base.
 */
#include "kestrane/graph/FAudioNodeWithChildrenSetABC.hpp"

namespace kestrane::core::nodes {

std::string_view FAudioNodeWithChildrenSetABC::getTypeName() const { return "FAudioNodeWithChildrenSetABC"; }

void FAudioNodeWithChildrenSetABC::setChildC(FAudioNode* child) { designate(2, child); }

int FAudioNodeWithChildrenSetABC::designatedCount() const noexcept { return 3; }

void FAudioNodeWithChildrenSetABC::setDesignated(int place, FAudioNode* child) {
    if (place == 2) {
        setChildC(child);
    } else {
        FAudioNodeWithChildrenSetAB::setDesignated(place, child);
    }
}

}  // namespace kestrane::core::nodes
