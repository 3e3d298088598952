#pragma once

#include "kestrane/nodes/pitch/FAudioNodePairCombiner.hpp"

namespace kestrane::core::nodes {

// The older vocoder: the output is child B's signal (the carrier) times the smoothed amplitude envelope of
// child A's signal (the modulator), both run on the same input. With only one child enabled that child runs
// alone; with none the block passes.
class FAudioNodeVocoder : public FAudioNodePairCombiner {
public:
    FAudioNodeVocoder();
    explicit FAudioNodeVocoder(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;

private:
    struct Envelope {
        float fast = 0.0f;
        float slow = 0.0f;
    };
    void applyEnvelope(Envelope& envelope, float* modulator, const float* carrier, std::size_t frames);

    Envelope envelopes_[2];
};

}  // namespace kestrane::core::nodes
