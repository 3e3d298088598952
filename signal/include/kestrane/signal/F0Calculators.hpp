#pragma once

#include "kestrane/signal/DnnF0Runtime.hpp"
#include "kestrane/signal/F0SacEngine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::signal {

// The pitch of a voice, call by call, for the AI voices: each call analyses the frameSize samples that end
// at inputSize of the span it is given and answers (confidence, f0). Construction allocates; compute
// allocates nothing.
class F0Calculator {
public:
    virtual ~F0Calculator() = default;

    std::int64_t latency = 0;  // samples the estimate lags its input
    int frameSize = 0;
    std::int64_t inputSize = 0;  // a user may enlarge it to hand over longer spans

protected:
    explicit F0Calculator(int frame) : frameSize(frame), inputSize(frame) {}
};

// Output units: Hz, or octaves relative to 440 Hz (cents / 1200).
struct F0ConfigHz {
    static constexpr int unitFlag = 0;
    static constexpr float divisor = 1.0f;
    static constexpr float threshold = 0.0f;  // an engine value must exceed it to count as voiced
};
struct F0ConfigCents {
    static constexpr int unitFlag = 1;
    static constexpr float divisor = 1200.0f;
    static constexpr float threshold = -10000.0f;
};

// The spectral (SAC) engine: voiced or not, and the last voiced pitch while unvoiced.
template <class TConfig>
class F0Calculator_SAC : public F0Calculator {
public:
    F0Calculator_SAC(int sampleRate, int frame) : F0Calculator(frame), sampleRate_(sampleRate), frame_(frame, 0.0f) {
        engine_.configure(sampleRate, frame, frame);
        latency = engine_.getDelaySamples();
    }

    std::pair<float, float> compute(const float* input) {
        std::copy_n(input + (inputSize - frameSize), frameSize, frame_.begin());
        float value = TConfig::threshold;
        const int result = engine_.compute(frame_.data(), value, TConfig::unitFlag);
        if (result > 0 && value > TConfig::threshold) {
            lastF0_ = value / TConfig::divisor;
            return {1.0f, lastF0_};
        }
        return {0.0f, lastF0_};
    }

    int sampleRate() const { return sampleRate_; }

private:
    F0SacEngine engine_;
    int sampleRate_;
    float lastF0_ = 0.0f;
    std::vector<float> frame_;
};

// The neural network: a graded confidence, below 0.7 of which the estimate is blended with the last
// confident one (unless every estimate is to be taken as it comes).
template <class TConfig>
class F0Calculator_DNN : public F0Calculator {
public:
    // Throws std::runtime_error when the runtime refuses its configuration (a model path, weights that do
    // not fit the network); nothing of the calculator is left then.
    F0Calculator_DNN(int sampleRate, int frame, const std::filesystem::path& modelPath, bool forceOutput,
                     std::span<const std::byte> weights = dnnF0BuiltInWeights())
        : F0Calculator(frame), sampleRate_(sampleRate), frame_(frame, 0.0f), forceOutput_(forceOutput) {
        const int code = luDNNF0RT.Configure(sampleRate, frame, frame, modelPath.string(), weights);
        if (code < 0) {
            std::string text = "luDNNF0RT.Configure returned error code " + std::to_string(code);
            if (!luDNNF0RT.error().empty())
                text += ": " + luDNNF0RT.error();
            throw std::runtime_error(text);
        }
        latency = luDNNF0RT.GetLatencySamples();
    }

    std::pair<float, float> compute(const float* input) {
        std::copy_n(input + (inputSize - frameSize), frameSize, frame_.begin());
        float f0 = 0.0f, confidence = 0.0f;
        luDNNF0RT.Run(frame_.data(), frameSize, f0, confidence, TConfig::unitFlag);
        float value = f0;
        if (confidence >= 0.7f || forceOutput_) {
            lastF0_ = f0;
        } else {
            value = std::fma(1.0f - confidence, lastF0_, confidence * f0);
        }
        return {confidence, value / TConfig::divisor};
    }

    int sampleRate() const { return sampleRate_; }

private:
    DnnF0Runtime luDNNF0RT;
    int sampleRate_;
    float lastF0_ = 0.0f;
    std::vector<float> frame_;
    bool forceOutput_;
};

}  // namespace kestrane::signal
