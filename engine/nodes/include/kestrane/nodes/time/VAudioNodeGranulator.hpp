#pragma once

#include "kestrane/dsp/GrainParameters.hpp"
#include "kestrane/dsp/GranulatorEngine.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <array>
#include <cstddef>

namespace kestrane::core::nodes {

// Turns the voice into a cloud of short grains with the granulator engine of the signal blocks. Blocks of
// any length go through the engine, in place, in chunks of 32 frames (the last one shorter), so every block
// is processed whole; a setting reaches the engine with the next chunk.
class VAudioNodeGranulator : public FAudioNode {
public:
    static constexpr std::size_t chunkFrames = 32;

    static constexpr int inputGainId = 2;
    static constexpr int mixId = 3;
    static constexpr int grainCountId = 4;
    static constexpr int lengthBaseId = 5;
    static constexpr int lengthRangeId = 6;
    static constexpr int envelopeBaseId = 7;
    static constexpr int envelopeRangeId = 8;
    static constexpr int offsetBaseId = 9;
    static constexpr int offsetRangeId = 10;
    static constexpr int pitchVariationId = 11;
    static constexpr int randomDrawId = 12;
    static constexpr int pitchSpreadId = 13;
    static constexpr int pitchCentreId = 14;
    static constexpr int balanceCentreId = 15;
    static constexpr int balanceSpreadId = 16;
    static constexpr int envelopeShape1Id = 17;
    static constexpr int envelopeShape2Id = 18;

    VAudioNodeGranulator();
    explicit VAudioNodeGranulator(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2 input gain, 3 wet mix [0, 1]; 4 grain voices 0..20; 5, 6 grain length base and range [5, 500];
    // 7, 8 envelope value base and range [0, 1]; 9, 10 grain offset base and range [1, 42]; 11 pitch
    // variation and 12 random draw (on when not 0); 13 pitch spread, 14 pitch centre [0, 1]; 15 balance
    // centre [-1, 1]; 16 balance spread [0, 1]; 17, 18 envelope shape settings [0, 1].
    int setParameter(int id, float value) override;

    const dsp::GrainParameters& getSettings() const noexcept { return settings_; }

private:
    static const Setting settings[];
    // A float setting with the settings field it feeds.
    struct FloatSetting {
        VariableFloat variable;
        float dsp::GrainParameters::*field;
    };
    void copyIntoSettings();

    dsp::GranulatorEngine engine_;
    dsp::GrainParameters settings_;
    std::array<FloatSetting, 14> floats_;
    VariableInteger grainCount_;
    VariableBoolean pitchVariation_;
    VariableBoolean randomDraw_;
};

}  // namespace kestrane::core::nodes
