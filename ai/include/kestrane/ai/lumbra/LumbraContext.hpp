#pragma once

#include "kestrane/ai/ParameterDescriptor.hpp"
#include "kestrane/ai/SampleRateInfo.hpp"
#include "kestrane/ai/lumbra/LumbraConfig.hpp"
#include "kestrane/core/FloatRing.hpp"
#include "kestrane/neural/LayerWeights.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestrane::ai {

// What a Lumbra graph node hands its processor. The graph nodes pass the neural F0 estimator, adaptive
// pitch on and no transposition.
struct LumbraNodeSettings {
    std::int32_t sampleRate = 0;  // the engine's
    std::filesystem::path modelPath;
    std::filesystem::path secondPath;  // kept, not read
    std::string modelDescriptor;       // the model name the voice's two files are named after
    std::filesystem::path thirdPath;   // not read
    std::uint32_t f0Estimator = 1;     // non-zero: the neural estimator; 0: the spectral one
    std::uint32_t adaptivePitch = 1;
    float initialTransposition = 0.0f;  // octaves
};

// The analysis and network sizes fixed by a model rate: 24000 Hz has its own, every other rate those of
// 32000 Hz (only 24000 and 32000 are served).
struct LumbraSizes {
    int hop = 0;  // samples per block, also the mel hop
    int windowLength = 0;
    int fftSize = 0;
    int melBands = 0;
    int melMode = 0;
    float melMinimum = 10.0f;
    float melMaximum = 0.0f;
    float hopSeconds = 0.005f;
    int f0Channels = 9;
    int f0ConfidenceChannels = 9;
    int melEncoderChannels = 120;
};
LumbraSizes lumbraSizes(int modelRate);
bool isLumbraModelRate(int modelRate);
// The largest frame offset ("es") a configuration may give either way: a second of hops. Each hop of it
// delays the pitch that reaches the vocoder by one more hop, and the delay line is sized from it.
inline constexpr int lumbraMaxFrameOffset = 200;

// A fixed-capacity delay line that overwrites its oldest value when full.
class LumbraDelayLine {
public:
    // Capacity at least 1, every slot `value`, not yet full.
    void resize(std::size_t capacity, float value);
    void push(float value);
    // The value the next push overwrites once full (the first pushed one before that).
    float oldest() const { return values_[full_ ? write_ : 0]; }
    float newest() const { return values_[(write_ + values_.size() - 1) % values_.size()]; }
    std::size_t capacity() const { return values_.size(); }
    bool full() const { return full_; }
    // Empty and zeroed, the capacity kept.
    void clear();

private:
    std::vector<float> values_{0.0f};
    std::size_t write_ = 0;
    bool full_ = false;
};

// Everything a Lumbra voice's processor and its chain share: the two files' contents, the sizes of the
// model rate, the values the nodes pass each other every block, and the ring pair. Built on the thread
// that creates the processor; afterwards only the thread that runs the chain touches it.
class LumbraContext {
public:
    static constexpr std::size_t ringCapacity = 65536;

    // Reads the voice's two files; a model rate other than 24000 or 32000 Hz, or an engine rate the
    // converters cannot bridge, refuses the voice (std::runtime_error naming the rates).
    explicit LumbraContext(const LumbraNodeSettings& settings);

    int engineSampleRate() const { return rates_.hostInputRate; }
    int modelSampleRate() const { return rates_.modelInputRate; }
    float inputRatio() const { return rates_.inputRatio; }
    float outputRatio() const { return rates_.outputRatio; }
    core::RingBuffer& audioRing() { return audioRing_; }
    std::span<float> inputWindow() { return inputWindow_; }
    std::span<const float> outputFrame() const { return output; }
    std::size_t hopSize() const { return static_cast<std::size_t>(sizes.hop); }

    const SampleRateInfo& rates() const { return rates_; }
    const std::vector<ParameterDescriptor>& parameterDescriptors() const { return descriptors_; }
    // The chain sizes the window once, to the most any node reads.
    void resizeInputWindow(std::size_t samples) { inputWindow_.assign(samples, 0.0f); }
    std::span<const float> window() const { return inputWindow_; }

    const std::filesystem::path modelFolder;
    const std::string modelName;
    const LumbraConfig config;
    layers::LayerWeightsContainer weights;
    const LumbraSizes sizes;
    const bool neuralF0;  // the estimator chosen by the settings

    // Set once by the chain as it is built (lumbraLatencySamples).
    int latencySamples = 0;

    // Written by the processor's parameters and the adaptive-pitch node, on the chain's thread.
    std::int32_t adaptivePitch = 1;
    float pitchOffset = 0.0f;  // octaves added to the F0 the encoder sees

    std::vector<float> output;  // one block of audio, written by the vocoder
    std::vector<float> melFrame, f0Encoding, f0ConfidenceEncoding, melEncoding;
    LumbraDelayLine f0Line, confidenceLine;  // octaves relative to 440 Hz, and the estimate's confidence

private:
    SampleRateInfo rates_;
    std::vector<ParameterDescriptor> descriptors_;
    std::vector<float> inputWindow_;
    core::RingBuffer audioRing_;
};

}  // namespace kestrane::ai
