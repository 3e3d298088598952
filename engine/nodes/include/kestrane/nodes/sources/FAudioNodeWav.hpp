#pragma once

#include "kestrane/dsp/VCurveHelper.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/nodes/support/NodeSoundFiles.hpp"
#include "kestrane/soundboard/VSoundFileWrapper.hpp"

#include <cstdint>
#include <filesystem>

namespace kestrane::core::nodes {

// Plays one decoded sound file over the block it is given (a source, not an effect): once or in a loop,
// from a start fraction, under a smoothed gain, with a fade-in after the start and a fade-out before the
// end of the file. While no file is loaded the block passes through unchanged.
//
// Files are named relative to the content folder and looked up in the voice package being built first;
// absolute names and ".." are refused. A load decodes the whole file on the calling thread (the thread
// that builds the graph); playing allocates nothing.
class FAudioNodeWav : public FAudioNode {
public:
    static constexpr int volumeId = 2;
    static constexpr int loopId = 3;
    static constexpr int startId = 4;
    static constexpr int fileId = 5;
    static constexpr int contentFileId = 6;
    static constexpr int smoothingId = 7;
    static constexpr int fadeInTimeId = 8;
    static constexpr int fadeInCurveId = 9;
    static constexpr int fadeOutTimeId = 10;
    static constexpr int fadeOutCurveId = 11;

    FAudioNodeWav();
    explicit FAudioNodeWav(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2 volume [0, 1]; 3 loop; 4 start fraction [0, 1], which also restarts the file from there (rounded
    // down to a whole frame); 7 gain smoothing [0, 200] ms; 8/10 fade-in/out time [0, 1000] ms; 9/11
    // fade-in/out curve 1..5.
    int setParameter(int id, float value) override;
    // 6: loads a file named relative to the engine's content folder.
    int setParameterString(int id, std::string_view text) override;
    // 5: loads a file named relative to `extra` (the content folder the voice loader passes), or to the
    // engine's content folder when `extra` is empty.
    int setParameterEx(int id, std::string_view value, std::string_view extra) override;

    // Replaces the sound with the file's and starts it from its beginning (start fraction 0). Throws
    // FileNotFoundException when neither the package nor the disk has the file and
    // IncorrectFormatException when it holds nothing playable; the node is then left without a sound.
    virtual void loadSound(const std::filesystem::path& path);

    bool isLoaded() const { return loaded_; }
    // The next interleaved sample index to play; -1 once a one-shot file has ended.
    std::int64_t getPosition() const { return position_; }

private:
    static const Setting settings[];
    template <bool Stereo>
    void render(float* left, float* right, std::size_t frames);
    std::int64_t startPosition() const;
    void updateFadeInCoefficient();
    void updateFadeOutCoefficient();
    std::filesystem::path engineContentFolder() const;

    VariableFloat volume_;
    VariableBoolean loop_;
    VariableFloat start_;
    VariablePath file_;
    VariablePath contentFile_;
    VariableFloat smoothingTime_;
    VariableFloat fadeInTime_;
    VariableInteger fadeInCurve_;
    VariableFloat fadeOutTime_;
    VariableInteger fadeOutCurve_;

    EngineServices* engine_;
    NodeSoundFiles files_;
    soundboard::VSoundFileWrapper sound_;
    dsp::VCurveHelper curves_{dsp::VCurveHelper::OnUnknownCurve::AnswerOne};
    std::uint64_t sampleCount_ = 0;
    std::int64_t position_ = 0;
    bool loaded_ = false;
    float smoothedGain_ = 1.0f;
    float smoothing_ = 0.0f;
    float fadeInSeconds_ = 0.002f;
    float fadeInCoefficient_ = 0.0f;
    float fadeInValue_ = 0.0f;
    float fadeOutSeconds_ = 0.002f;
    float fadeOutCoefficient_ = 0.0f;
    float fadeOutValue_ = 1.0f;
};

}  // namespace kestrane::core::nodes
