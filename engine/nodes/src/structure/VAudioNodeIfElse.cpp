/*
 * Runs the input through two children side by side and blends their outputs by a gain that drifts
 * towards whichever child the condition selects. The first child is heard when the comparison of
 * the two operands holds, the second when it does not. Each process call moves the gain one step
 * and then works through the block in pieces that fit the copy buffers. Both children are
 * processed even while one is inaudible, so their internal state keeps up with the signal.
 */
#include "kestrane/nodes/structure/VAudioNodeIfElse.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace kestrane::core::nodes {
namespace {

// The operand range reaches to the largest finite float, so no finite value is cut.
constexpr float largest = std::numeric_limits<float>::max();

// Full-scale crossfade in sampleRate / 1000 blocks, whatever the channel count.
constexpr float mixRatePerSecond = 1000.0f;

// Operands keep a NaN (the range clamp would turn it into a number), so that it reaches the comparison.
void storeOperand(VariableFloat& operand, float value) {
    if (std::isnan(value)) {
        operand.value = value;
    } else {
        operand.setValueClamped(value);
    }
}

}  // namespace

constexpr Setting VAudioNodeIfElse::settings[] = {
    numberSetting(names::conditionRight, rightId, -largest, largest, 0.0f).appliedByNode(),
    numberSetting(names::conditionLeft, leftId, -largest, largest, 0.0f).appliedByNode(),
    wholeNumberSetting(names::conditionComparison, comparisonId, Equal, GreaterOrEqual, Equal),
};

VAudioNodeIfElse::VAudioNodeIfElse() : VAudioNodeIfElse(NodeConstructorContext{}) {}

// The two copy buffers take their size from blockSize_, which therefore has to be initialised
// first. It is at least 1, as the processing loops advance by it and would never end with 0.
VAudioNodeIfElse::VAudioNodeIfElse(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenNode(context),
      right_(settings[0]),
      left_(settings[1]),
      comparison_(settings[2]),
      blockSize_(std::max<std::size_t>(context.maxBlockSize, 1)),
      leftCopy_(blockSize_),
      rightCopy_(blockSize_) {
    registerSettings(settings, {&right_, &left_, &comparison_});
}

std::string_view VAudioNodeIfElse::getTypeName() const { return "VAudioNodeIfElse"; }

std::string_view VAudioNodeIfElse::getVersion() const { return "1.1.0"; }

int VAudioNodeIfElse::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    // The base leaves both operands to this node, so that a NaN can be stored as it is. The
    // comparison is an ordinary setting that the base has already handled above.
    switch (id) {
        case rightId: storeOperand(right_, value); return id;
        case leftId: storeOperand(left_, value); return id;
        default: return -1;
    }
}

// Copies and blockSize_ change together, since the processing loops rely on blockSize_ frames
// fitting into both copies. The base still receives the caller's figure, even when it is 0.
void VAudioNodeIfElse::setBlockSize(std::size_t maxFrames) {
    const std::size_t size = std::max<std::size_t>(maxFrames, 1);
    if (size != blockSize_) {
        leftCopy_.resize(size);
        rightCopy_.resize(size);
        blockSize_ = size;
    }
    FAudioNodeWithChildrenNode::setBlockSize(maxFrames);
}

bool VAudioNodeIfElse::conditionHolds() const {
    const float a = left_.value;
    const float b = right_.value;
    // A NaN on either side makes every comparison hold except NotEqual, the reverse of what the
    // plain operators would give.
    if (std::isnan(a) || std::isnan(b)) {
        return comparison_.value != NotEqual;
    }
    switch (comparison_.value) {
        case Equal: return a == b;
        case NotEqual: return a != b;
        case Less: return a < b;
        case Greater: return a > b;
        case LessOrEqual: return a <= b;
        default: return a >= b;
    }
}

// Called once per process call, before the pieces, so one gain applies to the whole block. At 48
// kHz a step is about 0.021, and a full change takes 48 calls. The limits keep the gain in [0, 1]
// when the last step overshoots.
void VAudioNodeIfElse::moveMix() {
    const float step = mixRatePerSecond / sampleRate_;
    mix_ = conditionHolds() ? std::min(mix_ + step, 1.0f) : std::max(mix_ - step, 0.0f);
}

// A child that is not there gives null. The callers then skip it, and its side of the blend is the
// unprocessed input.
FAudioNode* VAudioNodeIfElse::branch(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

void VAudioNodeIfElse::processMono(float* samples, std::size_t frames) noexcept {
    moveMix();
    FAudioNode* const thenBranch = branch(0);
    FAudioNode* const elseBranch = branch(1);
    for (std::size_t start = 0; start < frames; start += blockSize_) {
        const std::size_t count = std::min(blockSize_, frames - start);
        float* const piece = samples + start;
        // The first child works in place and overwrites the input, so the second child's copy must
        // be taken before it runs.
        std::copy_n(piece, count, leftCopy_.data());
        if (thenBranch != nullptr) {
            thenBranch->processMono(piece, count);
        }
        if (elseBranch != nullptr) {
            elseBranch->processMono(leftCopy_.data(), count);
        }
        for (std::size_t i = 0; i < count; ++i) {
            // At a gain of 0.25 the output is a quarter of the first child and three quarters of
            // the second.
            piece[i] = mix_ * piece[i] + (1.0f - mix_) * leftCopy_[i];
        }
    }
}

void VAudioNodeIfElse::processStereo(float* left, float* right, std::size_t frames) noexcept {
    moveMix();
    FAudioNode* const thenBranch = branch(0);
    FAudioNode* const elseBranch = branch(1);
    for (std::size_t start = 0; start < frames; start += blockSize_) {
        const std::size_t count = std::min(blockSize_, frames - start);
        float* const leftPiece = left + start;
        float* const rightPiece = right + start;
        std::copy_n(leftPiece, count, leftCopy_.data());
        std::copy_n(rightPiece, count, rightCopy_.data());
        if (thenBranch != nullptr) {
            thenBranch->processStereo(leftPiece, rightPiece, count);
        }
        if (elseBranch != nullptr) {
            elseBranch->processStereo(leftCopy_.data(), rightCopy_.data(), count);
        }
        for (std::size_t i = 0; i < count; ++i) {
            leftPiece[i] = mix_ * leftPiece[i] + (1.0f - mix_) * leftCopy_[i];
            rightPiece[i] = mix_ * rightPiece[i] + (1.0f - mix_) * rightCopy_[i];
        }
    }
}

}  // namespace kestrane::core::nodes
