#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/BiquadFilterEQ.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace kestrane::core::nodes {

// Input gain, a Butterworth high-pass of order 2 to 8, three peaking bands, a Butterworth low-pass of
// order 2 to 8 and an output gain, each group and band switchable. The chain is built with the high-pass
// and low-pass on and the bands off; with everything off the block passes untouched. Gains follow their
// settings with a 1 ms time constant stepped once per block. Output limited to [-1, 1].
class VAudioNodeParametricEQ : public FAudioNode {
public:
    static constexpr int inputGainId = 2;  // dB, [-18, 18]
    static constexpr int highPassOnId = 3;
    static constexpr int highPassFrequencyId = 4;  // Hz
    static constexpr int highPassSlopeId = 5;      // [0, 3]: slope + 1 sections
    static constexpr int lowPassOnId = 6;
    static constexpr int lowPassFrequencyId = 7;  // Hz
    static constexpr int lowPassSlopeId = 8;      // [0, 3]
    // Peaking band n (1 to 3): on, frequency, gain (dB, [-24, 24]) and Q at firstPeakBandId + 4 (n - 1).
    static constexpr int firstPeakBandId = 9;
    static constexpr int outputGainId = 21;  // dB, [-18, 18]

    explicit VAudioNodeParametricEQ(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // Both channels through the chain, whatever the mono flag says.
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    enum Role : std::int32_t { HighPassRole = 0, LowPassRole = 4 };  // peaking bands are roles 1 to 3

    struct Section {
        dsp::BiquadFilterEQ filter;
        std::array<float, 5> coefficients{};
        int coefficientCount = 5;
        bool bypassed = false;
    };

    struct PeakBandSettings {
        VariableBoolean on;
        VariableFloat frequency;
        VariableFloat gain;
        VariableFloat q;
    };

    static std::array<PeakBandSettings, 3> makePeakBandSettings();

    Section makeSection(std::int32_t type, std::int32_t role, float frequency, float q) const;
    static void redesign(Section& section);
    void setGroupBypassed(std::int32_t role, bool bypassed);
    void setGroupFrequency(std::int32_t role, float frequency);
    void setSlope(std::int32_t role, int slope);
    int setPeakBand(int id, float value);
    bool everySectionBypassed() const;
    void stepGains();

    VariableFloat inputGain_;
    VariableBoolean highPassOn_;
    VariableFloat highPassFrequency_;
    VariableInteger highPassSlope_;
    VariableBoolean lowPassOn_;
    VariableFloat lowPassFrequency_;
    VariableInteger lowPassSlope_;
    std::array<PeakBandSettings, 3> peakBands_;
    VariableFloat outputGain_;
    // High-pass sections first, then the peaking bands 1 to 3, then the low-pass sections; room for the
    // largest chain is reserved, so a slope change moves sections without allocating.
    std::vector<Section> chain_;
    float inputTarget_ = 1.0f;
    float outputTarget_ = 1.0f;
    float smoothing_;
    float inputGainNow_ = 1.0f;
    float outputGainNow_ = 1.0f;
};

}  // namespace kestrane::core::nodes
