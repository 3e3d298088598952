#pragma once

#include "kestrane/dsp/ChunkedPitchShifter.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <span>
#include <string>

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::nodes {

// Pulls the voice towards the notes of a scale with a SoundTouch pitch shift. The voice's fundamental
// frequency arrives as a setting (normally from a pitch tracker through a parameter link); each block the
// node picks a target note from ScaleTables and shifts by the ratio between the two, once the input strays
// further than the tolerance from its note. A new correction waits for the hold time, a return to the
// unshifted voice is immediate. The target can be published to a graph parameter. Output starts once the
// first chunk of 1024 input samples has been shifted.
class VAudioNodeVoicetuneWsola : public FAudioNode {
public:
    static constexpr int inputFrequencyId = 3;
    static constexpr int keyId = 5;
    static constexpr int stepOffsetId = 6;
    static constexpr int directionId = 7;
    static constexpr int scaleId = 8;
    static constexpr int toleranceId = 9;
    static constexpr int holdTimeId = 10;
    static constexpr int fixedTargetId = 11;
    static constexpr int publishId = 12;
    static constexpr int outputNameId = 13;
    static constexpr int fixedFrequencyId = 14;
    static constexpr int degreeId = 15;
    static constexpr int intervalId = 16;
    static constexpr std::size_t queueCapacity = 2048;
    // The shift handed to SoundTouch is limited to five octaves either way: a fixed target far from the
    // voice would otherwise ask for hundreds of times the pitch, and buffers no one prepared.
    static constexpr float maxSemitones = 60.0f;

    VAudioNodeVoicetuneWsola();
    explicit VAudioNodeVoicetuneWsola(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;
    // 13: the graph parameter that receives the target frequency.
    int setParameterString(int id, std::string_view text) override;

    // 12 x log2 |ratio|; 0 for a ratio of 0 or not a number.
    static float ratioToSemitones(float ratio);

    float getTargetRatio() const { return targetRatio_; }
    float getAppliedRatio() const { return appliedRatio_; }

private:
    static const Setting settings[];
    // Picks this block's target and the ratio that would reach it.
    void updateTarget();
    // Moves the applied ratio to the target ratio once the hold time allows; answers the shift in semitones.
    float advanceHold(std::size_t frames);
    double fixedTarget(std::span<const double> row) const;
    void publish(float target);

    VariableFloat inputFrequency_;
    VariableInteger key_;
    VariableInteger stepOffset_;
    VariableInteger direction_;
    VariableInteger scale_;
    VariableFloat tolerance_;
    VariableFloat holdTime_;
    VariableBoolean fixedTargetOn_;
    VariableBoolean publish_;
    VariableFloat fixedFrequency_;
    VariableInteger degree_;
    VariableInteger interval_;
    std::string outputName_;
    AudioGraph* graph_;
    bool intervalChosen_ = false;
    float targetRatio_ = 1.0f;
    float appliedRatio_ = 1.0f;
    float holdElapsed_ = 0.0f;
    float lastTarget_ = 0.0f;
    dsp::ChunkedPitchShifter left_;
    dsp::ChunkedPitchShifter right_;
};

}  // namespace kestrane::core::nodes
