/*
 * Passes audio blocks to a chunk store and turns the node off when the store is full. Mono and
 * stereo processing both go through record(), while clear() and writeWav() go straight to the
 * store.
 */
#include "kestrane/recording/FAudioNodeSave.hpp"

namespace kestrane::core::nodes {
namespace {

NodeConstructorContext contextAt(float sampleRate) {
    NodeConstructorContext context;
    context.sampleRate = sampleRate;
    return context;
}

constexpr int enabledId = 0;

}  // namespace

FAudioNodeSave::FAudioNodeSave(float sampleRate) : FAudioNode(contextAt(sampleRate)), store_(sampleRate) {
    FAudioNode::setParameter(enabledId, 0.0f);
}

std::string_view FAudioNodeSave::getTypeName() const { return "FAudioNodeSave"; }

std::string_view FAudioNodeSave::getVersion() const { return "1.0.0"; }

// The null right channel marks the block as mono for the store.
void FAudioNodeSave::processMono(float* samples, std::size_t frames) noexcept { record(samples, nullptr, frames); }

void FAudioNodeSave::processStereo(float* left, float* right, std::size_t frames) noexcept {
    record(left, right, frames);
}

void FAudioNodeSave::record(const float* left, const float* right, std::size_t frames) {
    // False means the limit was hit within this block; the values that still fitted are kept.
    if (!store_.append(left, right, frames)) {
        switchOffWhileProcessing();
    }
}

void FAudioNodeSave::clear() { store_.clear(); }

void FAudioNodeSave::writeWav(const std::string& path, float sampleRate) { store_.writeWav(path, sampleRate); }

}  // namespace kestrane::core::nodes
