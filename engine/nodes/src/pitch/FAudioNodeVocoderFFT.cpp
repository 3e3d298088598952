#include "kestrane/nodes/pitch/FAudioNodeVocoderFFT.hpp"

#include "kestrane/dsp/Radix2Fft.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodeVocoderFFT::settings[] = {
    wholeNumberSetting(names::spectralOverlap, overlapId, 2, 32, 4),
    wholeNumberSetting(names::spectralFftSize, fftSizeId, dsp::SpectralCrossSynthesis::smallestFrame,
                       dsp::SpectralCrossSynthesis::largestFrame, 1024)
        .appliedByNode(),
};

FAudioNodeVocoderFFT::FAudioNodeVocoderFFT() : FAudioNodeVocoderFFT(NodeConstructorContext{}) {}

FAudioNodeVocoderFFT::FAudioNodeVocoderFFT(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenSetAB(context),
      overlap_(settings[0]),
      fftSize_(settings[1]),
      phaseInput_(context.maxBlockSize, 0.0f) {
    registerSettings(settings, {&overlap_, &fftSize_});
}

std::string_view FAudioNodeVocoderFFT::getTypeName() const { return "FAudioNodeVocoderFFT"; }

std::string_view FAudioNodeVocoderFFT::getVersion() const { return "1.1.0"; }

void FAudioNodeVocoderFFT::setBlockSize(std::size_t maxFrames) {
    if (maxFrames != phaseInput_.size()) {
        phaseInput_.assign(maxFrames, 0.0f);
    }
    FAudioNodeWithChildren::setBlockSize(maxFrames);
}

void FAudioNodeVocoderFFT::processMono(float* samples, std::size_t frames) noexcept {
    const FAudioNode* a = getChildA();
    const FAudioNode* b = getChildB();
    if (a == nullptr || b == nullptr || !a->isEnabled() || !b->isEnabled()) {
        return;
    }
    inSlices(frames, phaseInput_.size(), [&](std::size_t offset, std::size_t n) { vocodeSlice(samples + offset, n); });
}

void FAudioNodeVocoderFFT::vocodeSlice(float* samples, std::size_t frames) {
    std::copy_n(samples, frames, phaseInput_.begin());
    getChildA()->processMono(samples, frames);
    getChildB()->processMono(phaseInput_.data(), frames);
    synthesis_.run(samples, phaseInput_.data(), samples, frames, overlap_.value, sampleRate_);
    std::transform(samples, samples + frames, samples, clampSample);
}

int FAudioNodeVocoderFFT::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case fftSizeId:
            fftSize_.value = nearestPowerOfTwo(value, dsp::SpectralCrossSynthesis::smallestFrame,
                                               dsp::SpectralCrossSynthesis::largestFrame);
            synthesis_.setFrameLength(fftSize_.value);
            return id;
        default: return -1;
    }
}

}  // namespace kestrane::core::nodes
