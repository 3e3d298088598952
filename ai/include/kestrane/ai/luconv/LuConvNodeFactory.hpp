#pragma once

#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/KsAiStrategyBase.hpp"
#include "kestrane/ai/luconv/LuConvContext.hpp"
#include "kestrane/core/Factory.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kestrane::ai {

enum class LuConvNodeId : std::int32_t {
    RollingF0 = 1,
    LogMag = 2,
    Loudness = 3,
    Mfccs = 4,
    Stft = 5,
    TensorflowEncoderDecoder = 11,
    NativeSynth = 13,
    RollingLoudness = 15,
    LastEncoderDecoderLayer = 16,
    RollingF0Dnn = 18,
    FixedDelay = 19,
};

// The node types a configured voice's chain may name, each by its one name.
class LuConvNodeFactory : public arch::Factory<LuConvNodeId, KsAiNode<LuConvContext>, LuConvContext&> {
public:
    LuConvNodeFactory();

    // std::out_of_range naming a name no type has (names compare exactly).
    LuConvNodeId getIdByName(const std::string& name) const;
    LuConvNodeId idOf(const std::string& name) const { return getIdByName(name); }

    // std::runtime_error for an id that already has a type.
    template <class T>
    void registerType(LuConvNodeId id) {
        Factory::registerType(id, [](LuConvContext& context) -> std::unique_ptr<KsAiNode<LuConvContext>> {
            return std::make_unique<T>(context);
        });
    }

private:
    template <class T>
    void add(const char* name, LuConvNodeId id);
    static std::unique_ptr<KsAiNode<LuConvContext>> createRollingF0Dnn(LuConvContext& context);

    std::unordered_map<std::string, LuConvNodeId> idsByName_;
};

// The chain of a configured voice in its configuration's order; the input window (feature buffer 0) is
// as long as the longest span a node reads. Each run advances the run counter (feature scalar 6).
class LuConvStrategyFromConfig : public KsAiStrategyBase<LuConvNodeFactory, LuConvContext> {
public:
    explicit LuConvStrategyFromConfig(LuConvContext& context);
    void process(LuConvContext& context) override;
};

}  // namespace kestrane::ai
