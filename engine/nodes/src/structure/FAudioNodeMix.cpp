/*
 * Feeds the same input to two children and replaces it with their weighted sum. Both process calls
 * cut the block into slices that fit the scratch buffers and hand them to mixSlice, which runs A
 * in place and B on a copy. The gains and the smoothing coefficient are members, so a volume ramp
 * carries on across slices and blocks. With one running child that child alone is scaled; with
 * none the input stays unchanged.
 */
#include "kestrane/nodes/structure/FAudioNodeMix.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodeMix::settings[] = {
    numberSetting(names::volumeA, volumeAId, 0.0f, 1.0f, 1.0f),
    numberSetting(names::volumeB, volumeBId, 0.0f, 1.0f, 1.0f),
    numberSetting(names::smoothingTime, smoothingTimeId, 0.0f, 100.0f, 0.0f, "ms").appliedByNode(),
};

FAudioNodeMix::FAudioNodeMix() : FAudioNodeMix(NodeConstructorContext{}) {}

FAudioNodeMix::FAudioNodeMix(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenSetAB(context), volumeA_(settings[0]), volumeB_(settings[1]), smoothingTime_(settings[2]) {
    registerSettings(settings, {&volumeA_, &volumeB_, &smoothingTime_});
    for (std::vector<float>& scratch : scratch_) {
        scratch.assign(context.maxBlockSize, 0.0f);
    }
}

std::string_view FAudioNodeMix::getTypeName() const { return "FAudioNodeMix"; }

std::string_view FAudioNodeMix::getVersion() const { return "1.1.0"; }

void FAudioNodeMix::setBlockSize(std::size_t maxFrames) {
    // The two scratch buffers share one size, so checking the first is enough. That size is also
    // the slice length, which keeps the copies in mixSlice within bounds.
    if (maxFrames != scratch_[0].size()) {
        for (std::vector<float>& scratch : scratch_) {
            scratch.assign(maxFrames, 0.0f);
        }
    }
    FAudioNodeWithChildren::setBlockSize(maxFrames);
}

void FAudioNodeMix::processMono(float* samples, std::size_t frames) noexcept {
    inSlices(frames, scratch_[0].size(),
             [&](std::size_t offset, std::size_t n) { mixSlice(samples + offset, nullptr, n); });
}

void FAudioNodeMix::processStereo(float* left, float* right, std::size_t frames) noexcept {
    inSlices(frames, scratch_[0].size(),
             [&](std::size_t offset, std::size_t n) { mixSlice(left + offset, right + offset, n); });
}

// Mono when `right` is null.
void FAudioNodeMix::mixSlice(float* left, float* right, std::size_t frames) {
    FAudioNode* a = getChildA();
    FAudioNode* b = getChildB();
    const auto run = [frames](FAudioNode* child, float* l, float* r) {
        if (r == nullptr) {
            child->processMono(l, frames);
        } else {
            child->processStereo(l, r, frames);
        }
    };
    if (runs(a) && runs(b)) {
        // The input must be saved before A runs, because A overwrites it in place and B would
        // otherwise process A's output.
        std::copy(left, left + frames, scratch_[0].begin());
        if (right != nullptr) {
            std::copy(right, right + frames, scratch_[1].begin());
        }
        run(a, left, right);
        run(b, scratch_[0].data(), right != nullptr ? scratch_[1].data() : nullptr);
        for (std::size_t i = 0; i < frames; ++i) {
            // Each gain moves once per frame, outside the channel work, so left and right get the
            // same weight. With settled gains of 0.5 and 1, samples 0.4 from A and 0.2 from B give
            // 0.2 + 0.2 = 0.4.
            gainB_ = followTarget(gainB_, volumeB_.value, coefficient_);
            gainA_ = followTarget(gainA_, volumeA_.value, coefficient_);
            left[i] = clampSample(gainA_ * left[i] + gainB_ * scratch_[0][i]);
            if (right != nullptr) {
                right[i] = clampSample(gainA_ * right[i] + gainB_ * scratch_[1][i]);
            }
        }
        return;
    }
    const bool onlyA = runs(a);
    if (!onlyA && !runs(b)) {
        return;
    }
    // A reference, so the ramp is written back to the member. The idle child's gain is not touched
    // and resumes from its last value.
    float& gain = onlyA ? gainA_ : gainB_;
    const float target = onlyA ? volumeA_.value : volumeB_.value;
    run(onlyA ? a : b, left, right);
    for (std::size_t i = 0; i < frames; ++i) {
        gain = followTarget(gain, target, coefficient_);
        left[i] = clampSample(gain * left[i]);
        if (right != nullptr) {
            right[i] = clampSample(gain * right[i]);
        }
    }
}

int FAudioNodeMix::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    // The volume ids have no case below and depend on the base class; the smoothing time needs one
    // because it also changes the coefficient.
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case smoothingTimeId:
            coefficient_ = smoothingCoefficient(smoothingTime_.setValueClamped(value), sampleRate_);
            return id;
        default: return -1;
    }
}

}  // namespace kestrane::core::nodes
