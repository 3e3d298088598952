// Each generator, time-domain and structure node loads from a JSON voice under its registered name, and
// every attribute the voice format documents for it reaches the setting of that name.
#include "NodeLoadingCheck.hpp"

namespace time_nodes_loading_test {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::makeNodeConstructorContext;
using nlohmann::json;

// Runs a load check on a table of JSON node texts, each naming a node type together with the
// attributes to set on it. The parameterised test passes one text at a time to the shared
// expectLoadsWithEveryAttribute, so covering a further type or attribute is a matter of editing
// the table. A separate test builds a mix node directly through AudioEffectLoader and reads its
// volume list back from the node's variables, because there the setting is a list written as text.
class TimeNodeLoading : public testing::TestWithParam<const char*> {};

// GetParam() is one whole node text, so a failing check points to a single node type and the
// remaining texts still run as tests of their own.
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
        R"({"type": "FAudioNodeMixFFT", "attributes": {"volumeA": 0.5, "volumeB": 0.25, "overlap": 8, "fftSize": 512}})",
        R"({"type": "FAudioNodeSwitch", "attributes": {"mono": 1}})",
        R"({"type": "FAudioNodeNull", "attributes": {"mono": 0}})",
        R"({"type": "FAudioNodeExtern", "attributes": {"index": 2}})",
        R"({"type": "FAudioNodeOverdrive", "attributes": {"threshold": 0.5, "mix": 0.75}})",
        R"({"type": "VAudioNodeOverdrive", "attributes": {"drive": 6, "amount": 0.25, "curve": 1, "cutoff": 8000, "q": 2,
            "level": 0.5}})",
        R"({"type": "VAudioNodeDistortion", "attributes": {"drive": 3, "threshold": -12, "hardness": 0.5, "makeup": 0.5,
            "asymmetric": 1, "cutoff": 9000, "q": 1.5}})",
        R"({"type": "FAudioNodePitchN", "attributes": {"shift": 0.25, "window": 1024}})",
        R"({"type": "FAudioNodeVocoder", "attributes": {"mono": 1}})",
        R"({"type": "VAudioNodeRingModulation", "attributes": {"gain1": 0.25, "gain2": 0.75}})",
        R"({"type": "VAudioNodeGranulator", "attributes": {"inputGain": 0.5, "mix": 0.25, "grainCount": 4, "lengthBase": 40,
            "lengthRange": 80, "envelopeBase": 0.3, "envelopeRange": 0.6, "offsetBase": 8, "offsetRange": 20,
            "pitchVariation": 1, "randomDraw": 0, "pitchSpread": 0.5, "pitchCentre": 0.25, "balanceCentre": -0.5,
            "balanceSpread": 0.5, "envelopeShape1": 0.7, "envelopeShape2": 0.3}})"));

// A list setting arrives as one comma-separated string: "0.5, 0.25" has to become two floats, with
// the space after the comma ignored. The node is given two child items, one for each volume.
TEST(TimeNodeLoadingLists, MixVolumesFromText) {
    EngineLogCapture log;
    AudioEffectLoader loader;
    AudioGraph graph;
    const EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    const auto node =
        loader.createAudioNode(&graph, json::parse(R"({"type": "FAudioNodeMixN", "attributes":
        {"volumes": "0.5, 0.25"}, "items": [{"type": "FAudioNodeNull"}, {"type": "FAudioNodeNull"}]})"),
                               makeNodeConstructorContext(environment, &graph), environment.contentFolder);
    // This has to be a fatal check, because the next line dereferences node.
    ASSERT_NE(node, nullptr);
    // at() throws when the node has no variable called "volumes" instead of adding one. The
    // static_cast is not checked at run time, so it relies on that variable being a
    // VariableFloatList; if the setting changes type, this line must change with it.
    const auto* volumes = static_cast<const kestrane::core::VariableFloatList*>(node->getVariables().at("volumes"));
    // Comparing whole vectors covers the count and the order as well as the values. Both numbers
    // are exact in binary, so no tolerance is needed.
    EXPECT_EQ(volumes->value, (std::vector<float>{0.5f, 0.25f}));
}

}  // namespace time_nodes_loading_test
