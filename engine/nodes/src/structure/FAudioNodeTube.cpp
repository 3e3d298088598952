/*
 * Runs the enabled children in list order on the same buffer, so each one processes the output of
 * the one before it. Disabled children are skipped and the signal passes them by; if none is
 * enabled, the input comes out unchanged.
 */
#include "kestrane/nodes/structure/FAudioNodeTube.hpp"

namespace kestrane::core::nodes {

std::string_view FAudioNodeTube::getTypeName() const { return "FAudioNodeTube"; }

std::string_view FAudioNodeTube::getVersion() const { return "1.0.1"; }

void FAudioNodeTube::process(AudioBuffer& buffer) {
    for (const std::shared_ptr<FAudioNode>& child : children_) {
        if (child->isEnabled()) {
            child->process(buffer);
        }
    }
}

void FAudioNodeTube::processMono(float* samples, std::size_t frames) noexcept {
    for (const std::shared_ptr<FAudioNode>& child : children_) {
        if (child->isEnabled()) {
            child->processMono(samples, frames);
        }
    }
}

void FAudioNodeTube::processStereo(float* left, float* right, std::size_t frames) noexcept {
    for (const std::shared_ptr<FAudioNode>& child : children_) {
        if (child->isEnabled()) {
            child->processStereo(left, right, frames);
        }
    }
}

}  // namespace kestrane::core::nodes
