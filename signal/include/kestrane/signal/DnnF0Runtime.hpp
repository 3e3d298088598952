#pragma once

#include "kestrane/signal/DnnF0BuiltInWeights.hpp"
#include "kestrane/signal/DnnF0WaveNetBlock.hpp"
#include "kestrane/signal/F0InputResampler.hpp"
#include "kestrane/signal/MelFeatureCalculator.hpp"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestrane::signal {

// Estimates the fundamental of a mono voice with the small built-in network: audio converted to 24 kHz,
// every 120 samples (5 ms) the newest 1024 become 150 mel levels, which pass a WaveNet encoder and two dense
// layers to a pitch code and an unvoicing score. Configure allocates; Run allocates nothing. One thread
// at a time.
class DnnF0Runtime {
public:
    static constexpr int modelSampleRate = 24000;
    static constexpr int frameLength = 1024;
    static constexpr int melBandCount = 150;
    static constexpr int hiddenCount = 120;
    static constexpr int largestSampleRate = 768000;
    static constexpr int largestBlockSize = 1 << 20;

    enum ConfigureResult : int {
        configured = 0,
        modelFileGiven = -1,  // the weights are built in; a model file is not supported
        weightsRefused = -2,  // a layer does not fit the network (error() says which)
        outOfBounds = -3,     // sample rate or block size outside 1 .. the limits above
    };

    DnnF0Runtime();
    DnnF0Runtime(const DnnF0Runtime&) = delete;
    DnnF0Runtime& operator=(const DnnF0Runtime&) = delete;
    ~DnnF0Runtime();

    // A refused configuration changes nothing: a configured runtime stays as it was.
    int Configure(int sampleRate, int frameSize, int maxBlockSize, const std::string& modelPath,
                  std::span<const std::byte> weights = dnnF0BuiltInWeights());
    // Consumes `count` samples and reports the newest frame's f0 (Hz, or cents from 440 Hz when centsOutput
    // is nonzero) and confidence, or the previous ones when no frame completed. Always 1.
    int Run(const float* samples, int count, float& f0, float& confidence, int centsOutput);
    // The estimate's delay in input samples.
    int GetLatencySamples() const;

    const std::string& error() const { return error_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    bool isConfigured() const { return network_ != nullptr; }

    // The encoder: 150 mel levels through a 70-channel dense layer and three gated layers of kernel 3
    // (dilations 1, 2, 1) to 120 values.
    static DnnF0BlockConfig encoderConfig();
    // The decoding of the network's two outputs.
    static float decodeCents(float pitchCode);
    static float decodeF0(float pitchCode, int centsOutput);
    static float decodeConfidence(float unvoicing);

private:
    struct Network;

    int AvailableSamples() const;
    void store(float sample, float& f0, float& confidence, int centsOutput);
    int ProcessFrame(float& f0, float& confidence, int centsOutput);

    int inputSampleRate_ = 0;
    int hopSamples_ = 0;
    int maxBlockSize_ = 0;
    int readIndex_ = 0;
    int writeIndex_ = 0;
    float lastF0_ = 0.0f;
    float lastConfidence_ = 0.0f;
    float rateRatio_ = 1.0f;
    std::unique_ptr<Network> network_;
    std::string error_;
    std::vector<std::string> warnings_;
};

}  // namespace kestrane::signal
