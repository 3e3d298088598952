#pragma once

#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/StftCalculator.hpp"
#include "kestrane/ai/luconv/LuConvContext.hpp"
#include "kestrane/ai/luconv/RollingStatistics.hpp"

#include <cstdint>
#include <vector>

namespace kestrane::ai {

// The mean A-weighted level in dB of one N-sample frame's bins, each floored at -120 dB.
class FrameLoudnessAnalyser {
public:
    FrameLoudnessAnalyser(int sampleRate, std::int32_t fftSize);
    float computeFrameLoudness(const float* window);
    std::size_t fftSize() const { return fftSize_; }

private:
    StftCalculator stft_;
    std::vector<float> aWeighting_;
    std::size_t fftSize_;
};

// 30 cepstral coefficients of 128 mel bands (triangles peaking at 1) over a magnitude spectrum.
class MfccCalculator {
public:
    MfccCalculator(int sampleRate, std::size_t bandCount, std::size_t binCount, std::size_t coefficientCount,
                   float fMin, float fMax);
    void compute(const float* magnitudes, float* coefficients);

    // The band's non-zero weights by bin, ascending.
    const std::vector<std::vector<std::pair<std::size_t, float>>>& bandWeights() const { return bandWeights_; }

private:
    std::size_t coefficientCount_;
    std::vector<std::vector<std::pair<std::size_t, float>>> bandWeights_;
    std::vector<float> cosines_;  // coefficientCount rows of bandCount, DCT-II with the scale folded in
    std::vector<float> logEnergies_;
};

// Feature buffer 1 = the 257 magnitudes of the first 512 window samples.
class LuConvNodeCalculateStft final : public KsAiNode<LuConvContext> {
public:
    LuConvNodeCalculateStft(LuConvContext& context, bool unused = true);
    void process(LuConvContext& context) override;
    std::size_t getRequiredInputSize(const LuConvContext&) const override { return 512; }

private:
    StftCalculator stft_;
};

// Feature buffer 2 = ln(magnitude + 1e-5) of the first 160 bins.
class LuConvNodeCalculateLogMag final : public KsAiNode<LuConvContext> {
public:
    explicit LuConvNodeCalculateLogMag(LuConvContext& context);
    void process(LuConvContext& context) override;
};

// Feature buffer 3 = the MFCCs of feature buffer 1.
class LuConvNodeCalculateMfcc final : public KsAiNode<LuConvContext> {
public:
    explicit LuConvNodeCalculateMfcc(LuConvContext& context);
    void process(LuConvContext& context) override;

private:
    MfccCalculator mfcc_;
};

// Pushes the frame's loudness to feature ring 2.
class LuConvNodeCalculateLoudness final : public KsAiNode<LuConvContext> {
public:
    explicit LuConvNodeCalculateLoudness(LuConvContext& context);
    void process(LuConvContext& context) override;
    std::size_t getRequiredInputSize(const LuConvContext&) const override { return analyser_.fftSize(); }

private:
    FrameLoudnessAnalyser analyser_;
};

// Loudness with the running statistics of -ln(-L) over frames louder than the gate (config scalar 15):
// mean and deviation in feature scalars 7 and 8.
class LuConvNodeCalculateRollingLoudness final : public KsAiNode<LuConvContext> {
public:
    explicit LuConvNodeCalculateRollingLoudness(LuConvContext& context);
    void process(LuConvContext& context) override;
    void reset(LuConvContext&) override { statistics_.clear(); }
    std::size_t getRequiredInputSize(const LuConvContext&) const override { return analyser_.fftSize(); }

private:
    FrameLoudnessAnalyser analyser_;
    RollingStatistics statistics_;
};

// Lengthens the input window to config scalar 21 and pauses 100 µs per run.
class LuConvNodeDelay final : public KsAiNode<LuConvContext> {
public:
    explicit LuConvNodeDelay(LuConvContext& context);
    void process(LuConvContext& context) override;
    std::size_t getRequiredInputSize(const LuConvContext&) const override { return requiredSize_; }

private:
    std::size_t requiredSize_;
};

}  // namespace kestrane::ai
