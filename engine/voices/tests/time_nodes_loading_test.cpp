// Each generator, time-domain and structure node loads from a JSON voice under its registered name, and
// every attribute the voice format documents for it reaches the setting of that name.
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::makeNodeConstructorContext;
using nlohmann::json;

// The value a Variable holds, as a number, whatever its type.
double numberIn(const kestrane::core::Variable& variable) {
    using kestrane::core::VariableType;
    switch (variable.getType()) {
        case VariableType::Float: return static_cast<const kestrane::core::VariableFloat&>(variable).value;
        case VariableType::Integer: return static_cast<const kestrane::core::VariableInteger&>(variable).value;
        case VariableType::Boolean: return static_cast<const kestrane::core::VariableBoolean&>(variable).value;
        default: ADD_FAILURE() << variable.getName() << " is not a number"; return 0.0;
    }
}

class TimeNodeLoading : public testing::TestWithParam<const char*> {};

TEST_P(TimeNodeLoading, BuildsTheTypeAndAppliesEveryAttribute) {
    const json description = json::parse(GetParam());
    EngineLogCapture log;
    AudioEffectLoader loader;
    AudioGraph graph;
    const EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    const auto node =
        loader.createAudioNode(&graph, description, makeNodeConstructorContext(environment, &graph), environment.contentFolder);
    ASSERT_NE(node, nullptr) << GetParam();
    EXPECT_EQ(node->getTypeName(), description["type"].get<std::string>());
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    for (const auto& [name, value] : description["attributes"].items()) {
        const auto found = node->getVariables().find(name);
        ASSERT_NE(found, node->getVariables().end()) << name;
        EXPECT_NEAR(numberIn(*found->second), value.get<double>(), 1e-6) << name;
    }
}

// Values inside each setting's range, away from its default, so that a value that did not arrive shows.
INSTANTIATE_TEST_SUITE_P(
    Nodes, TimeNodeLoading,
    testing::Values(
        R"({"type": "FAudioNodeTone", "attributes": {"amplitude": 0.25, "frequency": 1000}})",
        R"({"type": "VAudioNodeOscillator", "attributes": {"amplitude": 0.5, "frequency": 220, "phase": 1.5,
            "waveform": 3, "crossfadeTime": 12, "rectification": 1, "seed": 7}})",
        R"({"type": "FAudioNodeDelay", "attributes": {"delayTime": 0.5}})",
        R"({"type": "FAudioNodeRDelay", "attributes": {"delayTime": 0.25, "repeats": 4, "echoLevel": 0.6,
            "mono": 0}})",
        R"({"type": "VAudioNodeRDelay", "attributes": {"delayTime": 0.3, "crossfadeTime": 40, "feedback": 0.2,
            "echoLevel": 0.5}})",
        R"({"type": "VAudioNodeDelay", "attributes": {"delayTime": 0.125, "crossfadeTime": 10}})",
        R"({"type": "FAudioNodeReverb", "attributes": {"wet": 0.5, "dry": 0.25, "roomSize": 0.75, "damping": 1.5,
            "width": 2, "freeze": 1}})",
        R"({"type": "FAudioNodePan", "attributes": {"pan": -0.5, "smoothingTime": 20}})"));

}  // namespace
