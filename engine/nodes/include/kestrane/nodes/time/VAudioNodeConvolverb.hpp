#pragma once

#include "kestrane/dsp/TwoStageConvolver.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/nodes/support/NodeSoundFiles.hpp"
#include "kestrane/soundboard/AudioFileRecord.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace kestrane::core::nodes {

// Convolution reverb: convolves the voice with an impulse response read from a sound file, delays the
// reverberated signal by a predelay with optional feedback and mixes it with the dry signal. The response
// can be trimmed at both ends, faded in and out, gated below a level and reversed; each edit rebuilds the
// convolution at once. Until a response is loaded the node passes audio unchanged.
//
// A load (setParameterEx, on the thread that builds the graph) sizes every buffer for the whole file, so
// the edits, which arrive on the audio thread, rebuild within that room and allocate nothing.
class VAudioNodeConvolverb : public FAudioNode {
public:
    static constexpr int inputGainId = 2;
    static constexpr int wetGainId = 3;
    static constexpr int startTrimId = 4;
    static constexpr int endTrimId = 5;
    static constexpr int fadeInId = 6;
    static constexpr int fadeOutId = 7;
    static constexpr int predelayId = 8;
    static constexpr int feedbackId = 9;
    static constexpr int reverseId = 10;
    static constexpr int gateId = 11;
    static constexpr int thresholdId = 12;
    static constexpr int mixId = 13;
    static constexpr int impulseId = 14;

    VAudioNodeConvolverb();
    explicit VAudioNodeConvolverb(const NodeConstructorContext& context);
    ~VAudioNodeConvolverb() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;
    // 14: loads the impulse response named relative to `contentFolder` (the voice package's file first; an
    // empty folder means the engine's content folder).
    // Absolute names and ".." are refused with IncorrectFormatException; a missing file raises
    // FileNotFoundException, an undecodable one IncorrectFormatException; the node then stays unloaded.
    int setParameterEx(int id, std::string_view text, std::string_view contentFolder) override;
    void setBlockSize(std::size_t maxFrames) override;

    bool isLoaded() const { return loaded_; }
    // Frames of the response in use, and its first frame in the file.
    std::size_t workingLength() const { return static_cast<std::size_t>(end_ - start_); }
    int startFrame() const { return start_; }
    const std::vector<float>& envelope() const { return envelope_; }
    const std::vector<float>& impulseLeft() const { return impulseLeft_; }

    // The approximate level in dB of |value| the gate compares with its threshold.
    static float approximateLevelDb(float value);

private:
    static const Setting settings[];
    void loadImpulseResponse(const std::filesystem::path& path);
    void copyWithEnvelope();
    void gateAndReverse();
    void initialiseConvolvers();
    void rebuild();
    void computeEnvelope();
    void derivePredelayReadPosition();
    void stepGains();
    float predelayed(float wet, std::vector<float>& line) const;
    void advancePositions();
    float dryInput(float sample) const;
    void mixInto(float* samples, const float* dry, const float* wet, std::size_t frames, std::vector<float>& line,
                 bool advance);

    VariableFloat inputGainDb_;
    VariableFloat wetGainDb_;
    VariableFloat startTrim_;
    VariableFloat endTrim_;
    VariableFloat fadeIn_;
    VariableFloat fadeOut_;
    VariableFloat predelay_;
    VariableFloat feedback_;
    VariableBoolean reverse_;
    VariableBoolean gate_;
    VariableFloat threshold_;
    VariableFloat mix_;
    VariablePath path_;

    EngineServices* engine_;
    std::unique_ptr<NodeSoundFiles> files_;
    soundboard::AudioFileRecord sound_;
    bool loaded_ = false;
    int channelCount_ = 0;
    int fullLength_ = 0;
    int start_ = 0;
    int end_ = 0;
    std::vector<float> envelope_;
    std::vector<float> impulseLeft_;
    std::vector<float> impulseRight_;
    dsp::TwoStageConvolver convolverLeft_;
    dsp::TwoStageConvolver convolverRight_;

    std::vector<float> dryLeft_, dryRight_, wetLeft_, wetRight_;

    float inputGainTarget_ = 1.0f;
    float wetGainTarget_ = 1.0f;
    float inputGain_ = 1.0f;
    float wetGain_ = 1.0f;
    float gainCoefficient_;

    std::vector<float> predelayLeft_;
    std::vector<float> predelayRight_;
    int writePosition_ = 0;
    int readPosition_ = 0;
};

}  // namespace kestrane::core::nodes
