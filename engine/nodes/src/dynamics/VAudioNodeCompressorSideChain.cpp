/*
 * Ducks the sound of child A under a key signal: the node's input feeds child B, whose output
 * controls the gain on child A and is also mixed into the result. Child A starts from silence.
 * Blocks are cut into pieces no longer than the key buffers, and each piece runs input copy, child
 * A, child B, then duck. The envelope of each channel lives on across pieces and blocks.
 */
#include "kestrane/nodes/dynamics/VAudioNodeCompressorSideChain.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/SampleLimit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {}  // namespace

constexpr Setting VAudioNodeCompressorSideChain::settings[] = {
    numberSetting(names::compressedLevel, compressedLevelId, 0.0f, 1.0f, 0.5f, "Level of the compressed child"),
    numberSetting(names::keyLevel, keyLevelId, 0.0f, 1.0f, 0.5f, "Level of the key signal"),
};

VAudioNodeCompressorSideChain::VAudioNodeCompressorSideChain(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenSetAB(context),
      settings_(context.sampleRate),
      compressedLevel_(settings[0]),
      keyLevel_(settings[1]) {
    registerSettings(DecibelCompressorSettings::table, {&settings_.ratio, &settings_.threshold, &settings_.attack,
                                                        &settings_.release, &settings_.knee, &settings_.makeup});
    registerSettings(settings, {&compressedLevel_, &keyLevel_});
    for (std::vector<float>& key : keys_) {
        // At least one frame is allocated, because the process loops step by the buffer size and
        // would never end with a size of 0.
        key.assign(std::max<std::size_t>(context.maxBlockSize, 1), 0.0f);
    }
}

std::string_view VAudioNodeCompressorSideChain::getTypeName() const { return "VAudioNodeCompressorSideChain"; }

std::string_view VAudioNodeCompressorSideChain::getVersion() const { return "1.1.0"; }

int VAudioNodeCompressorSideChain::setParameter(int id, float value) {
    const int handled = FAudioNodeWithChildrenSetAB::setParameter(id, value);
    settings_.changed(handled);
    return handled;
}

void VAudioNodeCompressorSideChain::setBlockSize(std::size_t maxFrames) {
    for (std::vector<float>& key : keys_) {
        // Both buffers only grow, and together, so keys_[0].size() is a valid piece length for
        // keys_[1] as well.
        if (key.size() < maxFrames) {
            key.resize(maxFrames, 0.0f);
        }
    }
    FAudioNodeWithChildrenSetAB::setBlockSize(maxFrames);
}

bool VAudioNodeCompressorSideChain::childrenReady() const {
    return getChildA() != nullptr && getChildB() != nullptr && getChildA()->isEnabled() && getChildB()->isEnabled();
}

// The key alone sets the gain. A sample of 0.8, a gain of 0.5 and a key of 0.2 with both levels at
// 0.5 give 0.2 + 0.1 = 0.3 before the limiter.
void VAudioNodeCompressorSideChain::duck(float* samples, const float* key, std::size_t frames,
                                         float& envelopeDb) const {
    float envelope = envelopeDb;
    const float compressedLevel = compressedLevel_.value;
    const float keyLevel = keyLevel_.value;
    for (std::size_t i = 0; i < frames; ++i) {
        const float gain = settings_.gainFor(key[i], envelope);
        samples[i] = limitSample(samples[i] * gain * compressedLevel + key[i] * keyLevel);
    }
    envelopeDb = envelope;
}

void VAudioNodeCompressorSideChain::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    // If a child is absent or disabled, the block leaves with the input as makeInputSafe left it.
    if (!childrenReady()) {
        return;
    }
    const std::size_t piece = keys_[0].size();
    for (std::size_t start = 0; start < frames; start += piece) {
        const std::size_t n = std::min(piece, frames - start);
        float* block = samples + start;
        // The input has to be copied before the block is cleared, since it sits in the same memory
        // that child A is about to fill.
        std::copy(block, block + n, keys_[0].begin());
        std::fill(block, block + n, 0.0f);
        getChildA()->processMono(block, n);
        getChildB()->processMono(keys_[0].data(), n);
        duck(block, keys_[0].data(), n, envelopeDb_[0]);
    }
}

void VAudioNodeCompressorSideChain::processStereo(float* left, float* right, std::size_t frames) noexcept {
    makeInputSafe(left, right, frames);
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    if (!childrenReady()) {
        return;
    }
    const std::size_t piece = keys_[0].size();
    for (std::size_t start = 0; start < frames; start += piece) {
        const std::size_t n = std::min(piece, frames - start);
        float* channels[2] = {left + start, right + start};
        for (int c = 0; c < 2; ++c) {
            std::copy(channels[c], channels[c] + n, keys_[c].begin());
            std::fill(channels[c], channels[c] + n, 0.0f);
        }
        getChildA()->processStereo(channels[0], channels[1], n);
        getChildB()->processStereo(keys_[0].data(), keys_[1].data(), n);
        for (int c = 0; c < 2; ++c) {
            // Each channel has its own key and envelope, so a key on the left ducks only the left.
            duck(channels[c], keys_[c].data(), n, envelopeDb_[c]);
        }
    }
}

}  // namespace kestrane::core::nodes
