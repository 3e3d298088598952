#pragma once

#include "kestrane/ai/ParameterDescriptor.hpp"
#include "kestrane/ai/SampleRateInfo.hpp"
#include "kestrane/ai/dozudu3/DoZudu3ModelConfig.hpp"
#include "kestrane/core/FloatRing.hpp"
#include "kestrane/neural/LayerWeights.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestrane::ai {

// What a third-generation voice's graph node hands its processor: the voice's folder and descriptor and
// the user parameters' starting values (the graph nodes pass the parameter table's defaults).
struct DoZudu3NodeSettings {
    std::int32_t sampleRate = 0;  // the engine's
    std::filesystem::path modelPath;
    std::filesystem::path secondPath;  // not read
    std::string modelDescriptor;
    std::int32_t speaker = 0;
    float timbreScaling = 0.0f;
    float pitchTransposition = 0.0f;  // semitones
    std::int32_t adaptiveF0 = 1, modulateF0 = 0, noiseF0 = 0, quantiseF0 = 0;
};

// The analysis sizes fixed by the model input rate: 24000 Hz has its own, 32000 Hz the others.
struct DoZudu3Sizes {
    int inputHop = 0, outputHop = 0;  // 5 ms at the input and output rates
    int windowLength = 0, fftSize = 0;
    int melBands = 0;
    float melMinimum = 10.0f, melMaximum = 0.0f;
    float hopSeconds = 0.005f;
    int mfccBands = 128;
    float mfccMinimum = 20.0f, mfccMaximum = 8000.0f;
    int mfccValues = 30;  // of the MFCC frame the encoder reads
};
DoZudu3Sizes doZudu3Sizes(int inputRate, int outputRate);

inline constexpr int doZudu3LargestSpeakers = 4096;

// Everything a third-generation voice's processor and its chain share: the configuration and the weights
// of its version, the sizes of its rates, the user's parameters, the values the nodes pass each other every
// block and the ring pair. Built on the thread that creates the processor; afterwards only the thread that
// runs the chain touches it.
class KsAiDoZudu3Context {
public:
    static constexpr std::size_t ringCapacity = 65536;

    // Reads the voice's files (the shared vocoder or encoder weights when its version needs them). Refuses
    // the voice with std::runtime_error for a version other than 0 to 4, input and output rates other than
    // 24000 or 32000 Hz, a speaker count outside 0 to doZudu3LargestSpeakers, or an engine rate the
    // converters cannot bridge.
    explicit KsAiDoZudu3Context(const DoZudu3NodeSettings& settings);

    int engineSampleRate() const { return rates_.hostInputRate; }
    int modelSampleRate() const { return rates_.modelInputRate; }
    int modelOutputRate() const { return rates_.modelOutputRate; }
    float inputRatio() const { return rates_.inputRatio; }
    float outputRatio() const { return rates_.outputRatio; }
    core::RingBuffer& audioRing() { return audioRing_; }
    std::span<float> inputWindow() { return inputWindow_; }
    std::span<const float> window() const { return inputWindow_; }
    std::span<const float> outputFrame() const { return output; }
    // Input samples consumed per block.
    std::size_t hopSize() const { return static_cast<std::size_t>(sizes.inputHop); }
    void resizeInputWindow(std::size_t samples) { inputWindow_.assign(samples, 0.0f); }

    const SampleRateInfo& rates() const { return rates_; }
    const std::vector<ParameterDescriptor>& parameterDescriptors() const { return descriptors_; }
    int version() const { return config.config.version; }
    int speakers() const { return config.config.speakerCount; }

    const DoZudu3ModelConfig config;
    const DoZudu3Sizes sizes;
    layers::LayerWeightsContainer weights, vocoderWeights, encoderWeights;

    // The user's parameters, written by the processor on the chain's thread.
    std::int32_t speaker = 0;
    float timbreScaling = 0.0f;
    float pitchTransposition = 0.0f;  // semitones
    std::int32_t adaptiveF0 = 1, modulateF0 = 0, noiseF0 = 0, quantiseF0 = 0;

    // Written by the nodes each block.
    float f0 = 0.0f;  // octaves relative to 440 Hz, of the window's newest hop
    float f0Confidence = 0.0f;
    float loudness = 0.0f;         // dB, of the last MFCC frame
    std::vector<float> melFrame;   // melBands values
    std::vector<float> mfccFrame;  // mfccBands values, the first mfccValues used
    std::vector<float> output;     // one block at the output rate

private:
    SampleRateInfo rates_;
    std::vector<ParameterDescriptor> descriptors_;
    std::vector<float> inputWindow_;
    core::RingBuffer audioRing_;
};

}  // namespace kestrane::ai
