#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/BiquadCascade.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <array>

namespace kestrane::core::nodes {

// Four-band Linkwitz-Riley crossover that outputs one band. Every path also runs through the all-pass
// sum of the crossover on the other side of the mid split, so four of them with the same settings and
// bands 0 to 3, mixed, sum to an all-pass. Input and output gains are smoothed once per block. Output
// limited to [-1, 1].
class VAudioNodeXover : public FAudioNode {
public:
    static constexpr int inputGainId = 2;      // dB, [-18, 18]
    static constexpr int bandId = 3;           // [0, 3]
    static constexpr int slopeId = 4;          // [0, 3]: order 2, 4, 6, 8
    static constexpr int lowFrequencyId = 5;   // Hz
    static constexpr int midFrequencyId = 6;   // Hz
    static constexpr int highFrequencyId = 7;  // Hz
    static constexpr int outputGainId = 8;     // dB, [-18, 18]

    explicit VAudioNodeXover(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    enum Cascade { LowPassMid, LowPassLow, LowPassHigh, HighPassMid, HighPassLow, HighPassHigh, cascadeCount };

    void design();
    void stepGains();
    float processSample(float x, int channel);
    float run(Cascade cascade, float x, int channel) {
        return cascades_[cascade].process(x, memories_[cascade][channel]);
    }

    VariableFloat inputGain_;
    VariableInteger band_;
    VariableInteger slope_;
    VariableFloat lowFrequency_;
    VariableFloat midFrequency_;
    VariableFloat highFrequency_;
    VariableFloat outputGain_;
    float inputTarget_ = 1.0f;
    float outputTarget_ = 1.0f;
    float smoothing_;
    float inputGainNow_ = 1.0f;
    float outputGainNow_ = 1.0f;
    float sign_ = 1.0f;
    int order_ = 2;
    std::array<dsp::BiquadCascade, cascadeCount> cascades_;
    std::array<std::array<dsp::BiquadCascadeMemory, 2>, cascadeCount> memories_{};
};

}  // namespace kestrane::core::nodes
