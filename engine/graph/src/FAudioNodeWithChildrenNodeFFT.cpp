/*
 * Restricts a container to children derived from FAudioNodeFFT. The type is checked in
 * insertChild, which both ways of adding reach, and earlier in addChild. New children always go to
 * the end, because the requested position is ignored.
 */
#include "kestrane/graph/FAudioNodeWithChildrenNodeFFT.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/ContainerMessages.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"

#include <utility>

namespace kestrane::core::nodes {

using exceptions::AudioGraphException;

std::string_view FAudioNodeWithChildrenNodeFFT::getTypeName() const { return "FAudioNodeWithChildrenNodeFFT"; }

std::string_view FAudioNodeWithChildrenNodeFFT::getVersion() const { return "1.0.0"; }

void FAudioNodeWithChildrenNodeFFT::insertChild(std::shared_ptr<FAudioNode> child, int position) {
    if (dynamic_cast<FAudioNodeFFT*>(child.get()) == nullptr) {
        throw AudioGraphException(containermessages::nonSpectralChild);
    }
    FAudioNodeWithChildren::insertChild(std::move(child), position);
}

// Checking before the base call matters for ownership: a child refused here still belongs to the
// caller, whereas a refusal inside insertChild would delete it.
void FAudioNodeWithChildrenNodeFFT::addChild(FAudioNode* child, int) {
    if (child == nullptr) {
        throw AudioGraphException(containermessages::nullChild);
    }
    if (dynamic_cast<FAudioNodeFFT*>(child) == nullptr) {
        throw AudioGraphException(containermessages::nonSpectralChild);
    }
    FAudioNodeWithChildren::addChild(child, -1);
}

void FAudioNodeWithChildrenNodeFFT::adoptChild(std::shared_ptr<FAudioNode> child, int) {
    FAudioNodeWithChildren::adoptChild(std::move(child), -1);
}

bool FAudioNodeWithChildrenNodeFFT::removeChild(FAudioNode* child) {
    if (child == nullptr || child->getTypeName().empty()) {
        throw AudioGraphException(containermessages::cannotRemove);
    }
    // A node of another type cannot be a direct child here, so the answer is false without
    // searching nested containers.
    if (dynamic_cast<FAudioNodeFFT*>(child) == nullptr) {
        return false;
    }
    return FAudioNodeWithChildren::removeChild(child);
}

}  // namespace kestrane::core::nodes
