#include "kestrane/ai/luconv/LuConvNodeFactory.hpp"

#include "kestrane/ai/UntrainedPitchNetwork.hpp"
#include "kestrane/ai/luconv/LuConvFeatureNodes.hpp"
#include "kestrane/ai/luconv/LuConvNetworkNodes.hpp"
#include "kestrane/ai/luconv/LuConvRollingF0Nodes.hpp"

#include <limits>
#include <stdexcept>

namespace kestrane::ai {

template <class T>
void LuConvNodeFactory::add(const char* name, LuConvNodeId id) {
    idsByName_.emplace(name, id);
    registerType<T>(id);
}

LuConvNodeFactory::LuConvNodeFactory() {
    add<LuConvNodeCalculateRollingF0Sac>("rolling_f0", LuConvNodeId::RollingF0);
    add<LuConvNodeCalculateLogMag>("logmag", LuConvNodeId::LogMag);
    add<LuConvNodeCalculateLoudness>("loudness", LuConvNodeId::Loudness);
    add<LuConvNodeCalculateRollingLoudness>("rolling_loudness", LuConvNodeId::RollingLoudness);
    add<LuConvNodeCalculateMfcc>("mfccs", LuConvNodeId::Mfccs);
    add<LuConvNodeCalculateStft>("stft", LuConvNodeId::Stft);
    add<LuConvNodeRunEncoderDecoderFromConfig>("tensorflow_encoder_decoder", LuConvNodeId::TensorflowEncoderDecoder);
    add<LuConvNodeRunSynthNative>("native_synth", LuConvNodeId::NativeSynth);
    add<LuConvNodeLastEncoderDecoderDenseLayer>("last_encoder_decoder_layer", LuConvNodeId::LastEncoderDecoderLayer);
    add<LuConvNodeDelay>("fixed_delay", LuConvNodeId::FixedDelay);
    idsByName_.emplace("rolling_f0_dnn", LuConvNodeId::RollingF0Dnn);
    Factory::registerType(LuConvNodeId::RollingF0Dnn, createRollingF0Dnn);
}

// The network's rolling F0, or the spectral one while the built-in network is untrained: its pitch would be
// about the same whatever the voice hears.
std::unique_ptr<KsAiNode<LuConvContext>> LuConvNodeFactory::createRollingF0Dnn(LuConvContext& context) {
    if (pitchNetworkIsTrained()) {
        return std::make_unique<LuConvNodeCalculateRollingF0Dnn>(context);
    }
    warnUntrainedPitchNetwork(
        "LuConv voice", "its rolling_f0_dnn node follows the pitch with the spectral estimator (rolling_f0) instead");
    return std::make_unique<LuConvNodeCalculateRollingF0Sac>(context);
}

LuConvNodeId LuConvNodeFactory::getIdByName(const std::string& name) const {
    const auto found = idsByName_.find(name);
    if (found == idsByName_.end()) {
        throw std::out_of_range("class std::out_of_range: getIdByName() => No node with name " + name +
                                " is registered at the node factory\n");
    }
    return found->second;
}

LuConvStrategyFromConfig::LuConvStrategyFromConfig(LuConvContext& context)
    : KsAiStrategyBase(context, context.config().nodeNames) {
    context.featureBuffers[0].assign(requiredInputSize, 0.0f);
}

void LuConvStrategyFromConfig::process(LuConvContext& context) {
    context.networkFailed = false;
    KsAiStrategyBase::process(context);
    ContextScalar& counter = context.featureScalars[LuConvContext::runCounterId];
    const std::int32_t runs = counter.get<std::int32_t>();
    // Wraps at the top instead of overflowing after about a year of runs.
    counter.set(runs == std::numeric_limits<std::int32_t>::max() ? 1 : runs + 1);
}

}  // namespace kestrane::ai
