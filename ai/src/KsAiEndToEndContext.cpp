#include "kestrane/ai/KsAiEndToEndContext.hpp"

#include "kestrane/ai/ModelFolder.hpp"
#include "kestrane/ai/OnnxConfig.hpp"

namespace kestrane::ai {

KsAiEndToEndContext::KsAiEndToEndContext(const AiNodeSettings& settings)
    : modelFolder_(modelFolderPath(settings.modelPath)), audioRing_(ringCapacity) {
    readOnnxConfig(modelFolder_, settings.modelDescriptor, config_);
    checkEndToEndLimits(config_);
    const std::uint64_t frames = config_.historyFrames + config_.futureFrames;
    spectrumHistory_ = std::make_unique<KsAiEndToEndFftBuffer>(frames, config_.spectrumBins, config_.spectrumTimesteps, 1);
    phaseHistory_ = std::make_unique<KsAiEndToEndFftBuffer>(frames, config_.spectrumBins, config_.spectrumTimesteps, 1);
    outputBlock_.assign(hopSize(), 0.0f);
    analysisBuffer_.assign(config_.nFft, 0.0f);
    melFrame_.assign(config_.numMels, 0.0f);
    sampleRateInfo_ = bridgedSampleRates(settings.sampleRate, config_.samplingRate, "KsAiEndToEndContext");
}

}  // namespace kestrane::ai
