#include "kestrane/nodes/pitch/FAudioNodeVocoder.hpp"

#include "support/SampleLimit.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr float envelopeSmoothing = 0.01f;  // per sample, whatever the sample rate
// 32767 squared: the product is scaled by it before the 16-bit saturation and divided by 32767 only once.
constexpr float productScale = 1073676288.0f;

}  // namespace

FAudioNodePairCombiner::FAudioNodePairCombiner(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenSetAB(context) {
    for (std::vector<float>& copy : copies_) {
        copy.assign(context.maxBlockSize, 0.0f);
    }
}

void FAudioNodePairCombiner::setBlockSize(std::size_t maxFrames) {
    if (maxFrames != copies_[0].size()) {
        for (std::vector<float>& copy : copies_) {
            copy.assign(maxFrames, 0.0f);
        }
    }
    FAudioNodeWithChildren::setBlockSize(maxFrames);
}

template <class Slice>
void FAudioNodePairCombiner::inBlockSlices(std::size_t frames, Slice&& slice) {
    inSlices(frames, copies_[0].size(), slice);
}

void FAudioNodePairCombiner::runBoth(float* left, float* right, std::size_t frames) {
    std::copy(left, left + frames, copies_[0].begin());
    if (right == nullptr) {
        getChildA()->processMono(left, frames);
        getChildB()->processMono(copies_[0].data(), frames);
        return;
    }
    std::copy(right, right + frames, copies_[1].begin());
    getChildA()->processStereo(left, right, frames);
    getChildB()->processStereo(copies_[0].data(), copies_[1].data(), frames);
}

FAudioNodeVocoder::FAudioNodeVocoder() : FAudioNodeVocoder(NodeConstructorContext{}) {}

FAudioNodeVocoder::FAudioNodeVocoder(const NodeConstructorContext& context) : FAudioNodePairCombiner(context) {}

std::string_view FAudioNodeVocoder::getTypeName() const { return "FAudioNodeVocoder"; }

std::string_view FAudioNodeVocoder::getVersion() const { return "1.1.0"; }

// The modulator's envelope (a fast follower, smoothed once more) scales the carrier.
void FAudioNodeVocoder::applyEnvelope(Envelope& envelope, float* modulator, const float* carrier, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        envelope.slow += envelopeSmoothing * (envelope.fast - envelope.slow);
        envelope.fast += envelopeSmoothing * (std::abs(modulator[i]) - envelope.fast);
        modulator[i] = clampSample(envelope.slow * carrier[i]);
    }
}

void FAudioNodeVocoder::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    FAudioNode* a = getChildA();
    FAudioNode* b = getChildB();
    if (runs(a) && runs(b)) {
        inBlockSlices(frames, [&](std::size_t offset, std::size_t n) {
            runBoth(samples + offset, nullptr, n);
            applyEnvelope(envelopes_[0], samples + offset, copies_[0].data(), n);
        });
    } else if (runs(a)) {
        a->processMono(samples, frames);
    } else if (runs(b)) {
        b->processMono(samples, frames);
    }
}

void FAudioNodeVocoder::processStereo(float* left, float* right, std::size_t frames) noexcept {
    makeInputSafe(left, right, frames);
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    FAudioNode* a = getChildA();
    FAudioNode* b = getChildB();
    if (runs(a) && runs(b)) {
        inBlockSlices(frames, [&](std::size_t offset, std::size_t n) {
            runBoth(left + offset, right + offset, n);
            applyEnvelope(envelopes_[0], left + offset, copies_[0].data(), n);
            applyEnvelope(envelopes_[1], right + offset, copies_[1].data(), n);
        });
    } else if (runs(a)) {
        a->processStereo(left, right, frames);
    } else if (runs(b)) {
        b->processStereo(left, right, frames);
    }
}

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
        a[i] = quantise((b[i] * gain2_.value * gain1_.value) * (productScale * a[i]));
    }
}

void VAudioNodeRingModulation::processMono(float* samples, std::size_t frames) noexcept {
    if (!runs(getChildA()) || !runs(getChildB())) {
        return;
    }
    inBlockSlices(frames, [&](std::size_t offset, std::size_t n) {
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
    inBlockSlices(frames, [&](std::size_t offset, std::size_t n) {
        runBoth(left + offset, right + offset, n);
        modulate(left + offset, copies_[0].data(), n);
        modulate(right + offset, copies_[1].data(), n);
    });
}

}  // namespace kestrane::core::nodes
