#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Single-band cookbook filter in double precision, width given as Q, with an all-pass (type 8). Filters
// the two channels separately once a voice clears mono (mono is on from construction). Starts as a 500 Hz
// low-pass. Output limited to [-1, 1].
class VAudioNodeBiquad : public FAudioNode {
public:
    static constexpr int frequencyId = 2;  // Hz, [20, 20000]
    static constexpr int gainId = 3;       // dB, [-40, 10]
    static constexpr int qId = 4;          // [0.01, 30]
    static constexpr int typeId = 5;       // 1 low-pass .. 7 high shelf, 8 all-pass

    explicit VAudioNodeBiquad(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    struct Memory {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    void design();
    void filter(Memory& memory, float* samples, std::size_t frames) const;

    VariableFloat frequency_;
    VariableFloat gain_;
    VariableFloat q_;
    VariableInteger type_;
    int cachedType_;
    double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    Memory monoMemory_;
    Memory left_;
    Memory right_;
};

}  // namespace kestrane::core::nodes
