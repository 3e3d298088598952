#include "kestrane/nodes/pitch/VAudioNodeVocoderFFT.hpp"

#include "kestrane/dsp/Radix2Fft.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting VAudioNodeVocoderFFT::settings[] = {
    wholeNumberSetting(names::spectralOverlap, overlapId, 2, 32, 4),
    wholeNumberSetting(names::spectralFftSize, fftSizeId, 8, dsp::SpectralCrossSynthesis::largestFrame, 1024)
        .appliedByNode(),
    wholeNumberSetting(names::blendCount, countId, 0, std::numeric_limits<std::int32_t>::max(), 0),
    numberSetting(names::blendLevel, levelId, 0.0f, std::numeric_limits<float>::max(), 0.0f),
    numberSetting(names::blendUpperLevel, upperLevelId, 0.0f, 0.1f, 0.01f),
    numberSetting(names::blendLowerLevel, lowerLevelId, 0.0f, 0.01f, 0.0001f),
    numberSetting(names::blendCountThreshold, countThresholdId, 0.0f, 50.0f, 15.0f),
    numberSetting(names::blendReserved, reservedId, 0.0f, 25.0f, 5.0f),
    numberSetting(names::blendWeight, dryWeightId, 0.0f, 1.0f, 0.0f),
};

VAudioNodeVocoderFFT::VAudioNodeVocoderFFT() : VAudioNodeVocoderFFT(NodeConstructorContext{}) {}

VAudioNodeVocoderFFT::VAudioNodeVocoderFFT(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenSetABC(context),
      overlap_(settings[0]),
      fftSize_(settings[1]),
      count_(settings[2]),
      level_(settings[3]),
      upperLevel_(settings[4]),
      lowerLevel_(settings[5]),
      countThreshold_(settings[6]),
      reserved_(settings[7]),
      dryWeight_(settings[8]),
      phaseInput_(context.maxBlockSize, 0.0f),
      dryInput_(context.maxBlockSize, 0.0f),
      dryOutput_(context.maxBlockSize, 0.0f) {
    registerSettings(settings, {&overlap_, &fftSize_, &count_, &level_, &upperLevel_, &lowerLevel_, &countThreshold_,
                                &reserved_, &dryWeight_});
}

std::string_view VAudioNodeVocoderFFT::getTypeName() const { return "VAudioNodeVocoderFFT"; }

std::string_view VAudioNodeVocoderFFT::getVersion() const { return "1.1.0"; }

void VAudioNodeVocoderFFT::setBlockSize(std::size_t maxFrames) {
    if (maxFrames != phaseInput_.size()) {
        for (std::vector<float>* buffer : {&phaseInput_, &dryInput_, &dryOutput_}) {
            buffer->assign(maxFrames, 0.0f);
        }
    }
    FAudioNodeWithChildren::setBlockSize(maxFrames);
}

void VAudioNodeVocoderFFT::processMono(float* samples, std::size_t frames) noexcept {
    for (const FAudioNode* child : {getChildA(), getChildB(), getChildC()}) {
        if (child == nullptr || !child->isEnabled()) {
            return;
        }
    }
    inSlices(frames, phaseInput_.size(), [&](std::size_t offset, std::size_t n) { vocodeSlice(samples + offset, n); });
}

void VAudioNodeVocoderFFT::vocodeSlice(float* samples, std::size_t frames) {
    std::copy_n(samples, frames, phaseInput_.begin());
    getChildA()->processMono(samples, frames);
    std::copy_n(phaseInput_.begin(), frames, dryInput_.begin());
    getChildB()->processMono(phaseInput_.data(), frames);
    getChildC()->processMono(dryInput_.data(), frames);
    synthesis_.run(samples, phaseInput_.data(), dryInput_.data(), samples, dryOutput_.data(), frames, overlap_.value,
                   sampleRate_);
    blendDry(samples, frames);
    std::transform(samples, samples + frames, samples, clampSample);
}

// Each half of the block fades towards the dry signal over its first third, up to the dry weight; the
// last frame of each half stays as it is.
void VAudioNodeVocoderFFT::blendDry(float* samples, std::size_t frames) const {
    const bool counted = static_cast<float>(count_.value) > countThreshold_.value;
    const bool levelInRange = lowerLevel_.value < level_.value && level_.value < upperLevel_.value;
    if (!counted || !levelInRange) {
        return;
    }
    const int half = static_cast<int>(frames / 2);
    const float largest = dryWeight_.value;
    for (int i = 0; i + 1 < half; ++i) {
        const float weight =
            std::min(static_cast<float>(i) * (1.0f / static_cast<float>(half)) * (largest * 3.0f), largest);
        for (const int at : {i, half + i}) {
            samples[at] = samples[at] - weight * samples[at] + weight * dryOutput_[static_cast<std::size_t>(at)];
        }
    }
}

int VAudioNodeVocoderFFT::setParameter(int id, float value) {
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
