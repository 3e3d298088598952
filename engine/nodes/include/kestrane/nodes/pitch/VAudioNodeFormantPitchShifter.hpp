#pragma once

#include "kestrane/dsp/ChunkedPitchShifter.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Shifts the voice by a number of semitones with SoundTouch. Input is handed to the shifter in chunks of
// at least 1024 samples; output starts once 2048 shifted samples exist (the priming: with 256-frame blocks
// the first seven blocks or more are silent) and then continues block by block.
class VAudioNodeFormantPitchShifter : public FAudioNode {
public:
    static constexpr int semitonesId = 3;
    static constexpr std::size_t queueCapacity = 4096;
    static constexpr std::size_t primingSamples = 2048;
    static constexpr float maxSemitones = 60.0f;

    VAudioNodeFormantPitchShifter();
    explicit VAudioNodeFormantPitchShifter(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 3: the shift in semitones, [-60, 60].
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    // Shifts the channel's waiting chunk when it is ready; a shifter that gives nothing back queues a
    // block of silence so that the output keeps pace.
    void shiftWhenReady(dsp::ChunkedPitchShifter& channel, std::size_t frames);
    // Whether `frames` shifted samples may be played from every channel that has `available` of them.
    bool canRelease(std::size_t available, std::size_t frames);

    VariableFloat semitones_;
    dsp::ChunkedPitchShifter left_;
    dsp::ChunkedPitchShifter right_;
    bool priming_ = true;
};

}  // namespace kestrane::core::nodes
