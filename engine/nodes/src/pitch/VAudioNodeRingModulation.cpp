/*
 * Multiplies the outputs of two child nodes sample by sample and saturates the result at 16-bit
 * resolution. Both process methods work in slices: runBoth leaves child A's output in the caller's
 * buffer and child B's in copies_, then modulate writes the product over A. If runs refuses either
 * child, the buffer stays as it came.
 */
#include "kestrane/nodes/pitch/VAudioNodeRingModulation.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace kestrane::core::nodes {
namespace {

// 32767 squared: the product is scaled by it before the 16-bit saturation and divided by 32767 only once.
constexpr float productScale = 1073676288.0f;

}  // namespace

constexpr Setting VAudioNodeRingModulation::settings[] = {
    numberSetting(names::gain1, gain1Id, 0.0f, 1.0f, 0.5f),
    numberSetting(names::gain2, gain2Id, 0.0f, 1.0f, 0.5f),
};

VAudioNodeRingModulation::VAudioNodeRingModulation() : VAudioNodeRingModulation(NodeConstructorContext{}) {}

VAudioNodeRingModulation::VAudioNodeRingModulation(const NodeConstructorContext& context)
    : FAudioNodePairCombiner(context), gain1_(settings[0]), gain2_(settings[1]) {
    registerSettings(settings, {&gain1_, &gain2_});
}

std::string_view VAudioNodeRingModulation::getTypeName() const { return "VAudioNodeRingModulation"; }

std::string_view VAudioNodeRingModulation::getVersion() const { return "1.1.0"; }

// Cuts a value given in 16-bit steps to a whole step toward zero and returns it within -1 to 1.
// Limiting comes before the cast, since a float outside the int16 range has no defined conversion.
// Level -32768 is caught separately because -32768 / 32767 falls just below -1.
float VAudioNodeRingModulation::quantise(float value) {
    if (value < -32768.0f) {
        return -1.0f;
    }
    const auto level = static_cast<std::int16_t>(std::min(value, 32767.0f));
    return level == -32768 ? -1.0f : static_cast<float>(level * 3.051850947599719e-05);
}

// `a` holds child A's output and receives the result; `b` holds child B's.
void VAudioNodeRingModulation::modulate(float* a, const float* b, std::size_t frames) const {
    for (std::size_t i = 0; i < frames; ++i) {
        // With both samples at 0.01 and both gains at 0.5 the scaled product is about 26842, or
        // 0.819 after quantise; with samples at 0.02 it passes 32767 and comes out as 1.
        a[i] = quantise((b[i] * gain2_.value * gain1_.value) * (productScale * a[i]));
    }
}

void VAudioNodeRingModulation::processMono(float* samples, std::size_t frames) noexcept {
    if (!runs(getChildA()) || !runs(getChildB())) {
        return;
    }
    // copies_ is read from its start for each slice, so a slice has to be modulated before the
    // children run for the next one.
    inSlices(frames, sliceFrames(), [&](std::size_t offset, std::size_t n) {
        runBoth(samples + offset, nullptr, n);
        modulate(samples + offset, copies_[0].data(), n);
    });
}

void VAudioNodeRingModulation::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    if (!runs(getChildA()) || !runs(getChildB())) {
        return;
    }
    inSlices(frames, sliceFrames(), [&](std::size_t offset, std::size_t n) {
        runBoth(left + offset, right + offset, n);
        modulate(left + offset, copies_[0].data(), n);
        modulate(right + offset, copies_[1].data(), n);
    });
}

}  // namespace kestrane::core::nodes
