// Each generator, time-domain and structure node loads from a JSON voice under its registered name, and
// every attribute the voice format documents for it reaches the setting of that name.
#include "NodeLoadingCheck.hpp"

namespace {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::makeNodeConstructorContext;
using nlohmann::json;

class TimeNodeLoading : public testing::TestWithParam<const char*> {};

TEST_P(TimeNodeLoading, BuildsTheTypeAndAppliesEveryAttribute) { expectLoadsWithEveryAttribute(GetParam()); }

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
        R"({"type": "FAudioNodePan", "attributes": {"pan": -0.5, "smoothingTime": 20}})",
        R"({"type": "FAudioNodeMix", "attributes": {"volumeA": 0.5, "volumeB": 0.25, "smoothingTime": 5}})",
        R"({"type": "FAudioNodeMixN", "attributes": {"smoothingTime": 5}})",
        R"({"type": "FAudioNodeSwitch", "attributes": {"mono": 1}})",
        R"({"type": "FAudioNodeNull", "attributes": {"mono": 0}})",
        R"({"type": "FAudioNodeExtern", "attributes": {"index": 2}})"));

TEST(TimeNodeLoadingLists, MixVolumesFromText) {
    EngineLogCapture log;
    AudioEffectLoader loader;
    AudioGraph graph;
    const EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    const auto node = loader.createAudioNode(&graph, json::parse(R"({"type": "FAudioNodeMixN", "attributes":
        {"volumes": "0.5, 0.25"}, "items": [{"type": "FAudioNodeNull"}, {"type": "FAudioNodeNull"}]})"),
        makeNodeConstructorContext(environment, &graph), environment.contentFolder);
    ASSERT_NE(node, nullptr);
    const auto* volumes = static_cast<const kestrane::core::VariableFloatList*>(node->getVariables().at("volumes"));
    EXPECT_EQ(volumes->value, (std::vector<float>{0.5f, 0.25f}));
}

}  // namespace
