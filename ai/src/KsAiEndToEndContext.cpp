#include "kestrane/ai/KsAiEndToEndContext.hpp"

#include "kestrane/ai/OnnxConfig.hpp"

#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

SampleRateInfo endToEndRates(int hostRate, int networkRate) {
    // The converters take ratios up to 256 either way.
    if (hostRate < 1000 || hostRate > 768000) {
        throw std::runtime_error("KsAiEndToEndContext => a sample rate of " + std::to_string(hostRate) +
                                 " Hz is outside 1000 to 768000 Hz");
    }
    if (static_cast<double>(hostRate) > 256.0 * networkRate || 256.0 * hostRate < static_cast<double>(networkRate)) {
        throw std::runtime_error("KsAiEndToEndContext => the engine's " + std::to_string(hostRate) +
                                 " Hz and the network's " + std::to_string(networkRate) +
                                 " Hz are more than a factor of 256 apart");
    }
    const float hostReciprocal = 1.0f / static_cast<float>(hostRate);
    return {hostRate,
            networkRate,
            networkRate,
            hostRate,
            static_cast<float>(networkRate) * hostReciprocal,
            static_cast<float>(hostRate) / static_cast<float>(networkRate),
            hostReciprocal * static_cast<float>(hostRate)};
}

}  // namespace

KsAiEndToEndContext::KsAiEndToEndContext(const AiNodeSettings& settings)
    : modelFolder_(settings.modelPath), audioRing_(ringCapacity) {
    readOnnxConfig(modelFolder_, settings.modelDescriptor, config_);
    checkEndToEndLimits(config_);
    const std::uint64_t frames = config_.historyFrames + config_.futureFrames;
    spectrumHistory_ = std::make_unique<KsAiEndToEndFftBuffer>(frames, config_.spectrumBins, config_.spectrumTimesteps, 1);
    phaseHistory_ = std::make_unique<KsAiEndToEndFftBuffer>(frames, config_.spectrumBins, config_.spectrumTimesteps, 1);
    outputBlock_.assign(hopSize(), 0.0f);
    analysisBuffer_.assign(config_.nFft, 0.0f);
    melFrame_.assign(config_.numMels, 0.0f);
    sampleRateInfo_ = endToEndRates(settings.sampleRate, config_.samplingRate);
}

}  // namespace kestrane::ai
