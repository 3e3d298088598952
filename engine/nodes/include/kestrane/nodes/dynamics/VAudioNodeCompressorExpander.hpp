#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Compresses the voice above a threshold, or expands it downward below it, on a decibel curve with an
// optional soft knee; a ratio of 50 compresses as a limiter. The level comes from a peak, mean-square or
// raw-sample detector. Stereo shares one gain, computed from the sum of both channels. Limits its output.
class VAudioNodeCompressorExpander : public FAudioNode {
public:
    static constexpr int modeId = 2;
    static constexpr int detectorId = 3;
    static constexpr int thresholdId = 4;
    static constexpr int ratioId = 5;
    static constexpr int attackId = 6;
    static constexpr int releaseId = 7;
    static constexpr int kneeId = 8;
    static constexpr int makeupId = 9;

    static constexpr int compressorMode = 0;
    static constexpr int expanderMode = 1;
    static constexpr int peakDetector = 0;
    static constexpr int meanSquareDetector = 1;
    static constexpr int rawDetector = 2;
    static constexpr float limitingRatio = 50.0f;

    VAudioNodeCompressorExpander();
    explicit VAudioNodeCompressorExpander(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;

    // The output level (dB) of the static curve for an input level (dB).
    float staticCurveDb(float levelDb) const;

private:
    static const Setting settings[];
    void updateRatio();
    void updateKnee();
    // The linear gain for the next frame whose detector input is x.
    float nextGain(float x);

    VariableInteger mode_;
    VariableInteger detector_;
    VariableFloat threshold_;
    VariableFloat ratio_;
    VariableFloat attack_;
    VariableFloat release_;
    VariableFloat knee_;
    VariableFloat makeup_;

    float kneeLow_ = 0.0f;
    float kneeHigh_ = 0.0f;
    float slope_ = 0.0f;
    float ratioDivisor_ = 1.0f;
    float ratioEnable_ = 1.0f;
    float makeupDb_ = 0.0f;
    float attackCoef_ = 0.0f;
    float releaseCoef_ = 0.0f;
    float detectorState_ = 0.0f;
    float envelope_ = 0.0f;
};

}  // namespace kestrane::core::nodes
