/*
 * Forwards each block to the one child picked by a selection that counts from 1. If the selection
 * points past the list, no child runs and the block stays unchanged.
 */
#include "kestrane/nodes/structure/FAudioNodeSwitch.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodeSwitch::settings[] = {
    wholeNumberSetting(names::selection, selectionId, 1, std::numeric_limits<std::int32_t>::max(), 1).appliedByNode(),
};

FAudioNodeSwitch::FAudioNodeSwitch() : FAudioNodeSwitch(NodeConstructorContext{}) {}

FAudioNodeSwitch::FAudioNodeSwitch(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenNode(context), selection_(settings[0]) {
    registerSettings(settings, {&selection_});
}

std::string_view FAudioNodeSwitch::getTypeName() const { return "FAudioNodeSwitch"; }

std::string_view FAudioNodeSwitch::getVersion() const { return "1.0.0"; }

FAudioNode* FAudioNodeSwitch::selectedChild() const {
    // Selection 1 maps to index 0. The unsigned cast would turn a negative index into a huge one,
    // so the single bounds test covers both ends.
    const auto index = static_cast<std::size_t>(selection_.value - 1);
    return index < children_.size() ? children_[index].get() : nullptr;
}

void FAudioNodeSwitch::processMono(float* samples, std::size_t frames) noexcept {
    if (FAudioNode* child = selectedChild()) {
        child->processMono(samples, frames);
    }
}

void FAudioNodeSwitch::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (FAudioNode* child = selectedChild()) {
        child->processStereo(left, right, frames);
    }
}

int FAudioNodeSwitch::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1 || id != selectionId) {
        return handled;
    }
    const auto wanted = static_cast<std::int64_t>(selection_.setValueClamped(value));
    const auto childCount = static_cast<std::int64_t>(children_.size());
    // Limited to the children present at the time of the call: 5 with three children stores 3, and
    // with no children the outer max keeps it at 1. Children must therefore be attached before a
    // higher selection can hold.
    selection_.value = static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min(wanted, childCount)));
    return id;
}

}  // namespace kestrane::core::nodes
