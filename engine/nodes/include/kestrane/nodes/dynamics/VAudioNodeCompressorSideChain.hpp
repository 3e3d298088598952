#pragma once

#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"
#include "kestrane/nodes/dynamics/DecibelCompressorSettings.hpp"

#include <vector>

namespace kestrane::core::nodes {

// Ducking: child A makes a signal of its own (it is given silence), child B turns the node's input into
// the key, and A is compressed by the key's level, then mixed with the key. Without both children
// enabled the input passes unchanged. Output limited to [-1, 1].
class VAudioNodeCompressorSideChain : public FAudioNodeWithChildrenSetAB {
public:
    static constexpr int compressedLevelId = 8;  // [0, 1]
    static constexpr int keyLevelId = 9;         // [0, 1]

    explicit VAudioNodeCompressorSideChain(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // Blocks longer than the key buffers are taken in pieces of their length.
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;
    // Grows the key buffers (they never shrink), then tells the children.
    void setBlockSize(std::size_t maxFrames) override;

private:
    static const Setting settings[];
    bool childrenReady() const;
    void duck(float* samples, const float* key, std::size_t frames, float& envelopeDb) const;

    DecibelCompressorSettings settings_;
    VariableFloat compressedLevel_;
    VariableFloat keyLevel_;
    std::vector<float> keys_[2];
    float envelopeDb_[2] = {0.0f, 0.0f};
};

}  // namespace kestrane::core::nodes
