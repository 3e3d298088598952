/*
 * Leaves mono samples untouched and starts out in mono mode; stereo blocks go through
 * processStereoAsMono while that mode is on and stay unchanged otherwise.
 */
#include "kestrane/nodes/structure/FAudioNodeNull.hpp"

namespace kestrane::core::nodes {

FAudioNodeNull::FAudioNodeNull() : FAudioNodeNull(NodeConstructorContext{}) {}

FAudioNodeNull::FAudioNodeNull(const NodeConstructorContext& context) : FAudioNode(context) {
    // Sets the variable's default as well as its current value, so both say mono.
    mono_.set(VariableField::Default, true);
    FAudioNode::setParameter(monoId, 1.0f);
}

std::string_view FAudioNodeNull::getTypeName() const { return "FAudioNodeNull"; }

std::string_view FAudioNodeNull::getVersion() const { return "1.0.0"; }

void FAudioNodeNull::processMono(float*, std::size_t) noexcept {}

void FAudioNodeNull::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
    }
}

}  // namespace kestrane::core::nodes
