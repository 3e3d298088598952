#include "kestrane/ai/KsAiDtlnContext.hpp"

#include "kestrane/ai/ModelFolder.hpp"
#include "kestrane/ai/OnnxConfig.hpp"

#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

SampleRateInfo dtlnRates(int hostRate) {
    // The converters take ratios up to 256 either way.
    if (hostRate < 1000 || hostRate > 768000) {
        throw std::runtime_error("KsAiDtlnContext => a sample rate of " + std::to_string(hostRate) +
                                 " Hz is outside 1000 to 768000 Hz");
    }
    const float hostReciprocal = 1.0f / static_cast<float>(hostRate);
    return {hostRate,
            KsAiDtlnContext::networkRate,
            KsAiDtlnContext::networkRate,
            hostRate,
            static_cast<float>(KsAiDtlnContext::networkRate) * hostReciprocal,
            static_cast<float>(hostRate) * 2.0833333e-5f,
            hostReciprocal * static_cast<float>(hostRate)};
}

}  // namespace

KsAiDtlnContext::KsAiDtlnContext(const AiNodeSettings& settings)
    : modelFolder_(modelFolderPath(settings.modelPath)),
      sampleRateInfo_(dtlnRates(settings.sampleRate)),
      inputBlock_(512, 0.0f),
      audioRing_(ringCapacity) {
    readOnnxConfig(modelFolder_, settings.modelDescriptor, config_);
    outputBlock_.assign(hopSize(), 0.0f);
}

}  // namespace kestrane::ai
