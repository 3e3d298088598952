#pragma once

#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"

#include <vector>

namespace kestrane::core::nodes {

// Base of the two-child nodes that run child A (on the block) and child B (on a copy of it) and combine
// their outputs sample by sample. Holds the copies, sized to the block size; longer blocks are taken in
// slices of that size.
class FAudioNodePairCombiner : public FAudioNodeWithChildrenSetAB {
public:
    explicit FAudioNodePairCombiner(const NodeConstructorContext& context);

    void setBlockSize(std::size_t maxFrames) override;

protected:
    static bool runs(const FAudioNode* child) { return child != nullptr && child->isEnabled(); }
    // Runs A on `left`/`right` and B on copies; `right` null means mono. The copies hold B's output.
    void runBoth(float* left, float* right, std::size_t frames);
    template <class Slice>
    void inBlockSlices(std::size_t frames, Slice&& slice);

    std::vector<float> copies_[2];
};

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

// Ring modulation: the product of child A's and child B's outputs, scaled by two gains and driven into a
// saturating 16-bit quantiser, so that any product above about -90 dB comes out at full scale. With a child
// missing or disabled the block passes.
class VAudioNodeRingModulation : public FAudioNodePairCombiner {
public:
    static constexpr int gain1Id = 2;
    static constexpr int gain2Id = 3;

    VAudioNodeRingModulation();
    explicit VAudioNodeRingModulation(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;

    // The quantiser: saturates at -1 and 32767/32767, in steps of 1/32767.
    static float quantise(float value);

private:
    static const Setting settings[];
    void modulate(float* a, const float* b, std::size_t frames) const;

    VariableFloat gain1_;
    VariableFloat gain2_;
};

}  // namespace kestrane::core::nodes
