#pragma once

#include "kestrane/graph/FAudioNode.hpp"

#include <vector>

namespace kestrane::core::nodes {

// Time-domain pitch shift: a circular buffer read by two taps that drift against the write position and
// are crossfaded over one buffer length. A few operations per sample; the latency is half the buffer.
class FAudioNodePitchN : public FAudioNode {
public:
    static constexpr int shiftId = 2;
    static constexpr int windowId = 3;

    FAudioNodePitchN();
    explicit FAudioNodePitchN(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 2 shift s [-0.5, 0.5]: the pitch becomes (1 + s) times the input's; 3 window: the buffer length,
    // snapped to the nearest power of two (on a logarithmic scale) in 256 .. 4096.
    int setParameter(int id, float value) override;

    // Accepts only 256, 512, 1024, 2048 and 4096; a new length clears the buffer, the same one keeps it.
    void setWindow(std::size_t length);

private:
    static const Setting settings[];
    VariableFloat shift_;
    VariableInteger window_;
    std::vector<float> buffer_;
    float halfLength_ = 0.0f;
    std::size_t write_ = 0;
};

}  // namespace kestrane::core::nodes
