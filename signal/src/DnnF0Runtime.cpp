#include "kestrane/signal/DnnF0Runtime.hpp"

#include "kestrane/signal/DnnF0LayerWeights.hpp"
#include "kestrane/signal/DnnF0Layers.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::signal {

// Everything a configuration builds, so that a refused one can be dropped whole.
struct DnnF0Runtime::Network {
    MelFeatureCalculator mel;
    std::vector<float> analysisFrame = std::vector<float>(frameLength + 1, 0.0f);
    std::vector<float> sampleRing = std::vector<float>(modelSampleRate, 0.0f);
    std::vector<float> melFrame = std::vector<float>(melBandCount, 0.0f);
    std::unique_ptr<DnnF0WaveNetBlock> encoder;
    std::vector<float> hiddenVector = std::vector<float>(hiddenCount, 0.0f);
    std::vector<float> out1Weights, out1Biases;
    std::vector<float> outputPair = std::vector<float>(2, 0.0f);
    std::vector<float> out2Weights, out2Biases;
    F0InputResampler resampler;
    std::vector<float> resampledBlock;
};

namespace {

bool knownRate(int rate) {
    for (const int known : {11025, 16000, 22050, 24000, 32000, 44100, 48000}) {
        if (rate == known)
            return true;
    }
    return false;
}

}  // namespace

DnnF0BlockConfig DnnF0Runtime::encoderConfig() {
    DnnF0BlockConfig config;
    config.inputChannels = melBandCount;
    config.conditioningChannels = 0;
    config.stateChannels = 0;
    config.initialKernelSize = 1;
    config.kernelSize = 3;
    config.dilationCycle = 2;
    config.layerCount = 3;
    config.firstSkipLayer = 0;
    config.residualChannels = 70;
    config.skipChannels = hiddenCount;
    config.averageSkips = true;
    config.tanhAfterInitial = false;
    config.residual1x1 = false;
    config.oneHotSize = 0;
    config.namePrefix = "ENCODER";
    return config;
}

DnnF0Runtime::DnnF0Runtime() = default;
DnnF0Runtime::~DnnF0Runtime() = default;

int DnnF0Runtime::Configure(int sampleRate, int /*frameSize*/, int maxBlockSize, const std::string& modelPath,
                            std::span<const std::byte> weights) {
    if (!modelPath.empty()) {
        error_ = "a model file is not supported: the pitch network's weights are built in";
        return modelFileGiven;
    }
    if (sampleRate < 1 || sampleRate > largestSampleRate || maxBlockSize < 1 || maxBlockSize > largestBlockSize) {
        error_ = "the sample rate must be 1 to " + std::to_string(largestSampleRate) + " Hz and the block 1 to " +
                 std::to_string(largestBlockSize) + " samples";
        return outOfBounds;
    }
    auto network = std::make_unique<Network>();
    network->mel.configure(modelSampleRate, 0.005f, frameLength, frameLength, -140.0f, 5.0f, 7000.0f, melBandCount, 0,
                           1, 1, 0);
    float ratio = 1.0f;
    if (sampleRate != modelSampleRate) {
        network->resampler.configure(maxBlockSize, 1);
        ratio = static_cast<float>(sampleRate) / static_cast<float>(modelSampleRate);
        network->resampledBlock.assign(static_cast<std::size_t>(static_cast<float>(maxBlockSize) / ratio) + 1, 0.0f);
    }

    DnnF0LoadReport report;
    network->encoder = dnnf0BuildWaveNetBlock(encoderConfig(), weights, report);
    const auto loadDense = [&](const char* name, std::vector<float>& w, std::vector<float>& b, int outputs) {
        if (report.refused())
            return;
        const DnnF0LayerLoad result = dnnf0LoadLayer(weights, name, w, b, hiddenCount, outputs);
        if (result.status == DnnF0LayerLoad::refused)
            report.refusal = result.message;
        if (result.status == DnnF0LayerLoad::notFound)
            report.warnings.push_back(result.message);
    };
    loadDense("enc_out1", network->out1Weights, network->out1Biases, hiddenCount);
    loadDense("enc_out2", network->out2Weights, network->out2Biases, 2);
    if (report.refused() || network->encoder == nullptr) {
        error_ = report.refusal;
        return weightsRefused;
    }

    inputSampleRate_ = sampleRate;
    hopSamples_ = static_cast<int>(modelSampleRate / 200.0);
    maxBlockSize_ = maxBlockSize;
    rateRatio_ = ratio;
    readIndex_ = writeIndex_ = 0;
    lastF0_ = lastConfidence_ = 0.0f;
    network_ = std::move(network);
    warnings_ = std::move(report.warnings);
    error_.clear();
    return configured;
}

int DnnF0Runtime::AvailableSamples() const {
    const int difference = writeIndex_ - readIndex_;
    return difference >= 0 ? difference : difference + modelSampleRate;
}

// Non-finite samples enter as silence and absurd ones are limited to 36 dB over full scale, so the
// network's histories never hold values that would keep it from recovering once the input is sane again.
void DnnF0Runtime::store(float sample, float& f0, float& confidence, int centsOutput) {
    constexpr float largestSample = 64.0f;
    Network& n = *network_;
    n.sampleRing[writeIndex_] = std::isfinite(sample) ? std::clamp(sample, -largestSample, largestSample) : 0.0f;
    writeIndex_ = (writeIndex_ + 1) % modelSampleRate;
    // Frames are taken as soon as they complete, so no block, however long, overruns the ring.
    if (AvailableSamples() < frameLength)
        return;
    for (int i = 0; i < frameLength; ++i)
        n.analysisFrame[i] = n.sampleRing[(readIndex_ + i) % modelSampleRate];
    readIndex_ = (readIndex_ + hopSamples_) % modelSampleRate;
    ProcessFrame(f0, confidence, centsOutput);
}

int DnnF0Runtime::Run(const float* samples, int count, float& f0, float& confidence, int centsOutput) {
    f0 = lastF0_;
    confidence = lastConfidence_;
    if (network_ == nullptr || count <= 0)
        return 1;
    if (inputSampleRate_ == modelSampleRate) {
        for (int i = 0; i < count; ++i)
            store(samples[i], f0, confidence, centsOutput);
        return 1;
    }
    Network& n = *network_;
    // Blocks beyond the configured size go through in pieces the buffers hold.
    for (int offset = 0; offset < count; offset += maxBlockSize_) {
        const int piece = std::min(count - offset, maxBlockSize_);
        const int converted = static_cast<int>(static_cast<float>(piece) / rateRatio_);
        n.resampler.process(samples + offset, n.resampledBlock.data(), rateRatio_, converted);
        for (int i = 0; i < converted; ++i)
            store(n.resampledBlock[i], f0, confidence, centsOutput);
    }
    return 1;
}

int DnnF0Runtime::ProcessFrame(float& f0, float& confidence, int centsOutput) {
    Network& n = *network_;
    n.mel.computeMelSpectrum(n.analysisFrame.data(), n.melFrame.data());
    for (float& level : n.melFrame)
        level = level / 140.0f * 2.0f + 1.0f;
    dnnf0RunWaveNetBlock(n.melFrame.data(), *n.encoder);
    float* encoding = n.encoder->output.data();
    dnnf0LeakyRelu(encoding, hiddenCount);
    dnnf0Dense(encoding, n.hiddenVector.data(), n.out1Weights.data(), n.out1Biases.data(), hiddenCount, hiddenCount);
    dnnf0LeakyRelu(n.hiddenVector.data(), hiddenCount);
    dnnf0Dense(n.hiddenVector.data(), n.outputPair.data(), n.out2Weights.data(), n.out2Biases.data(), hiddenCount, 2);
    f0 = lastF0_ = decodeF0(n.outputPair[0], centsOutput);
    confidence = lastConfidence_ = decodeConfidence(n.outputPair[1]);
    return 0;
}

float DnnF0Runtime::decodeCents(float pitchCode) {
    // The code spans 4.3755121 octaves; -1 lies 3.0666434 octaves below 440 Hz.
    return ((1.0f + pitchCode) * 4.3755121f * 0.5f - 3.0606434f - 0.006f) * 1200.0f;
}

float DnnF0Runtime::decodeF0(float pitchCode, int centsOutput) {
    const float cents = decodeCents(pitchCode);
    if (centsOutput != 0)
        return cents;
    if (cents < -10000.0f)
        return 0.0f;
    const auto hz = static_cast<float>(std::exp2(cents / 1200.0f) * 440.0);
    return std::isfinite(hz) ? hz : 0.0f;  // a pitch code far out of range is no pitch
}

float DnnF0Runtime::decodeConfidence(float unvoicing) {
    const float confidence = (0.04f - unvoicing) / 0.04f;
    return confidence > 0.0f ? confidence : 0.0f;
}

int DnnF0Runtime::GetLatencySamples() const {
    const int hop = static_cast<int>(modelSampleRate / 200.0);
    const int multiplier = knownRate(inputSampleRate_) ? 7 : 8;
    int latency = static_cast<int>(static_cast<float>(hop * multiplier) + static_cast<float>(2 * hop));
    if (inputSampleRate_ != modelSampleRate)
        latency = static_cast<int>(static_cast<float>(latency) * rateRatio_);
    return latency;
}

}  // namespace kestrane::signal
