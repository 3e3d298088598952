#pragma once

#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/nodes/dynamics/DecibelCompressorSettings.hpp"

namespace kestrane::core::nodes {

// Decibel compressor with soft knee. Stereo channels are compressed apart (each by its own level) unless
// mono is set. Output limited to [-1, 1].
class VAudioNodeCompressor : public FAudioNode {
public:
    explicit VAudioNodeCompressor(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    void compress(float* samples, std::size_t frames, float& envelopeDb) const;

    DecibelCompressorSettings settings_;
    float envelopeDb_[2] = {0.0f, 0.0f};
};

}  // namespace kestrane::core::nodes
