/*
 * Replaces every sample of the mono block with zero whatever the input holds, and needs neither
 * settings nor stored state.
 */
#include "kestrane/nodes/dynamics/FAudioNodeMute.hpp"

#include <algorithm>

namespace kestrane::core::nodes {

std::string_view FAudioNodeMute::getTypeName() const { return "FAudioNodeMute"; }

std::string_view FAudioNodeMute::getVersion() const { return "1.0.0"; }

void FAudioNodeMute::processMono(float* samples, std::size_t frames) noexcept {
    std::fill(samples, samples + frames, 0.0f);
}

}  // namespace kestrane::core::nodes
