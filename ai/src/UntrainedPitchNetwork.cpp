#include "kestrane/ai/UntrainedPitchNetwork.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/signal/DnnF0BuiltInWeights.hpp"

#include <string>

namespace kestrane::ai {

bool pitchNetworkIsTrained() { return signal::dnnF0BuiltInWeightsAreTrained(); }

void warnUntrainedPitchNetwork(std::string_view owner, std::string_view instead) {
    core::EngineLog::warning(std::string(owner) +
                             " => the built-in pitch network runs on untrained weights and follows no real pitch "
                             "(a build with " +
                             std::string(trainedPitchWeightsOption) +
                             " set to the trained weights file embeds them); " + std::string(instead));
}

}  // namespace kestrane::ai
