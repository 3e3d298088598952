/*
 * Cuts audio into overlapping frames, lets the child nodes change each frame's spectrum and adds
 * the results back together, with one SpectralChannel per audio side. The overlap is read on every
 * process call, while a new frame size passes through setParameter, which stores it and re-plans
 * both channels at once.
 */
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"

#include "kestrane/dsp/Radix2Fft.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "structure/SpectralChannel.hpp"

#include <algorithm>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr int smallestFftSize = 8;
// The planned transform takes no shorter frames.
constexpr int smallestPlannedFftSize = 32;

}  // namespace

// The constructor picks its settings from this table by index, so entries and indices must change
// together.
constexpr Setting FAudioNodeTubeFFT::settings[] = {
    wholeNumberSetting(names::spectralOverlap, overlapId, 2, 32, 4),
    wholeNumberSetting(names::spectralFftSize, fftSizeId, smallestFftSize, largestFftSize, 1024).appliedByNode(),
};

FAudioNodeTubeFFT::FAudioNodeTubeFFT() : FAudioNodeTubeFFT(NodeConstructorContext{}) {}

FAudioNodeTubeFFT::FAudioNodeTubeFFT(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenNodeFFT(context),
      overlap_(settings[0]),
      fftSize_(settings[1]),
      channels_{std::make_unique<SpectralChannel>(), std::make_unique<SpectralChannel>()} {
    registerSettings(settings, {&overlap_, &fftSize_});
    mono_.set(VariableField::Default, true);
    FAudioNode::setParameter(monoId, 1.0f);
    // A SpectralChannel starts with a frame length of 0 and has no window yet, so both need a plan
    // before the first block.
    planFrames();
}

FAudioNodeTubeFFT::~FAudioNodeTubeFFT() = default;

std::string_view FAudioNodeTubeFFT::getTypeName() const { return "FAudioNodeTubeFFT"; }

std::string_view FAudioNodeTubeFFT::getVersion() const { return "1.0.0"; }

void FAudioNodeTubeFFT::processMono(float* samples, std::size_t frames) noexcept {
    channels_[0]->run(samples, frames, overlap_.value, children_);
}

void FAudioNodeTubeFFT::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    channels_[0]->run(left, frames, overlap_.value, children_);
    channels_[1]->run(right, frames, overlap_.value, children_);
}

int FAudioNodeTubeFFT::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    // The base returns -1 for this id, which leaves the rounding to a power of two to this node.
    if (id == fftSizeId) {
        fftSize_.value = nearestPowerOfTwo(value, smallestFftSize, largestFftSize);
        planFrames();
        return id;
    }
    return -1;
}

// Sizes 8 and 16 take the built-in radix-2 transform, 32 and up the planned one. Both channels get
// the same choice, so left and right keep equal latency.
void FAudioNodeTubeFFT::planFrames() {
    useBuiltInFft_ = fftSize_.value < smallestPlannedFftSize;
    for (const std::unique_ptr<SpectralChannel>& channel : channels_) {
        channel->plan(fftSize_.value, useBuiltInFft_);
    }
}

}  // namespace kestrane::core::nodes
