#include "kestrane/nodes/pitch/FAudioNodeVocoder.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"
#include "support/SampleLimit.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr float envelopeSmoothing = 0.01f;  // per sample, whatever the sample rate

}  // namespace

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
        inSlices(frames, sliceFrames(), [&](std::size_t offset, std::size_t n) {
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
        inSlices(frames, sliceFrames(), [&](std::size_t offset, std::size_t n) {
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

}  // namespace kestrane::core::nodes
