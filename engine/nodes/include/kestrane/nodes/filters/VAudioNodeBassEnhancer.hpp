#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/BiquadCascade.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <array>

namespace kestrane::core::nodes {

// Strengthens the perceived bass: splits the voice at a crossover frequency, makes harmonics of the low
// band with a ramp that restarts at each upward zero crossing, band-limits them, lifts their quiet parts
// with a soft-knee upward compressor and mixes high band, low band and harmonics as the mode selects.
// Until the mode is first set only the high band is heard. Everything runs sample by sample, so blocks of
// any length are fine. Output limited to [-1, 1].
class VAudioNodeBassEnhancer : public FAudioNode {
public:
    static constexpr int inputGainId = 2;                // dB, [-100, 12]
    static constexpr int lowGainId = 3;                  // dB, [-100, 12]
    static constexpr int harmonicsGainId = 4;            // dB, [-100, 12]; exactly -100 mutes
    static constexpr int crossoverId = 5;                // Hz, [32, 256]
    static constexpr int harmonicsHighPassId = 6;        // Hz, [16, 260]
    static constexpr int harmonicsLowPassId = 7;         // Hz, [32, 1200]
    static constexpr int crossoverOrderId = 8;           // order - 1, [0, 7]
    static constexpr int harmonicsLowPassOrderId = 9;    // order - 1, [0, 7]
    static constexpr int harmonicsHighPassOrderId = 10;  // order - 1, [0, 7]
    static constexpr int ratioId = 11;                   // upward compression of the harmonics, [1, 4]
    static constexpr int smoothingTimeId = 12;           // ms, [10, 30]
    static constexpr int modeId = 13;                    // 0 low band, 1 all three, 2 harmonics

    explicit VAudioNodeBassEnhancer(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    // Harmonics of one low-band sample: the ramp, its band limits and the upward compressor.
    float harmonicsOf(float low, bool blockStart, float smoothing);
    float mix(float high, float low, float harmonics) const;
    void design();

    VariableFloat inputGain_;
    VariableFloat lowGain_;
    VariableFloat harmonicsGain_;
    VariableFloat crossover_;
    VariableFloat harmonicsHighPassHz_;
    VariableFloat harmonicsLowPassHz_;
    VariableInteger crossoverOrder_;
    VariableInteger harmonicsLowPassOrder_;
    VariableInteger harmonicsHighPassOrder_;
    VariableFloat ratio_;
    VariableFloat smoothingTime_;
    VariableInteger mode_;

    float inputGainLinear_ = 1.0f;
    float lowGainLinear_ = 1.0f;
    float harmonicsGainLinear_;
    int lowWeight_ = 0;
    int highWeight_ = 1;
    int harmonicsWeight_ = 0;

    dsp::BiquadCascade lowPass_;   // the crossover's low band
    dsp::BiquadCascade highPass_;  // the crossover's high band
    dsp::BiquadCascade harmonicsLowPass_;
    dsp::BiquadCascade harmonicsHighPass_;
    std::array<dsp::BiquadCascadeMemory, 2> lowMemory_{};
    std::array<dsp::BiquadCascadeMemory, 2> highMemory_{};
    dsp::BiquadCascadeMemory harmonicsLowPassMemory_{};
    dsp::BiquadCascadeMemory harmonicsHighPassMemory_{};

    // The ramp: its last value and the last low-band sample (for the zero-crossing test and the step).
    float ramp_ = 0.0f;
    float previousLow_ = 0.0f;
    float smoothedGainDb_ = 0.0f;
};

}  // namespace kestrane::core::nodes
