// Each filter, equaliser, dynamics, gain and noise-suppression node loads from a JSON voice under its
// registered name, and every attribute the voice format documents for it reaches the setting of that name.
#include "NodeLoadingCheck.hpp"

namespace filter_nodes_loading_test {

// The parameter is the JSON text of one node, held as a pointer to a string literal, which lives
// as long as the program. The list below has no name generator, so the tests are numbered by their
// place in it: FAudioNodeBiquad is 0, FAudioNodeCompressor is 3 and VAudioNodeBassEnhancer is 18.
// An entry put in the middle renumbers those after it, which matters to a filter that picks a test
// by its number.
class FilterNodeLoading : public testing::TestWithParam<const char*> {};

// The check gets nothing but the JSON text, so an entry has to carry both the registered type name
// and the attributes to be tried. Covering another node takes one more entry and no new code.
// Values do not carry over between nodes that share an attribute name, because the scales differ:
// threshold is 0.4 for FAudioNodeCompressor but -24 for VAudioNodeCompressor, and type is 5 for
// one biquad and 8 for another. Choose them anew for each node.
TEST_P(FilterNodeLoading, BuildsTheTypeAndAppliesEveryAttribute) { expectLoadsWithEveryAttribute(GetParam()); }

// Values inside each setting's range, away from its default, so that a value that did not arrive shows.
INSTANTIATE_TEST_SUITE_P(
    Nodes, FilterNodeLoading,
    testing::Values(
        R"({"type": "FAudioNodeBiquad", "attributes": {"frequency": 800, "gain": -6, "bandwidth": 300, "type": 5}})",
        R"({"type": "FAudioNodeBiquadNew", "attributes": {"frequency": 900, "q": 2, "gain": 4, "lowshelf": 1}})",
        R"({"type": "VAudioNodeBiquad", "attributes": {"frequency": 700, "gain": 3, "q": 1.5, "type": 8, "mono": 0}})",
        R"({"type": "FAudioNodeCompressor", "attributes": {"ratio": 3, "threshold": 0.4, "knee": 0.1, "outputGain": 1.5,
            "attack": 5, "release": 80}})",
        R"({"type": "VAudioNodeCompressor", "attributes": {"ratio": 4, "threshold": -24, "attack": 5, "release": 200,
            "knee": 30, "makeup": 6}})",
        R"({"type": "VAudioNodeCompressorSideChain", "attributes": {"ratio": 8, "threshold": -30, "attack": 1,
            "release": 300, "knee": 10, "makeup": -3, "compressedLevel": 1, "keyLevel": 0.2}})",
        R"({"type": "FAudioNodeNoiseGateLevel", "attributes": {"threshold": 0.05, "range": 0.02}})",
        R"({"type": "VAudioNodeNoiseGate", "attributes": {"threshold": -45, "range": 50, "attack": 2, "release": 150,
            "hold": 80}})",
        R"({"type": "VAudioNodeAGC", "attributes": {"target": -12, "threshold": -35, "attack": 50, "release": 400,
            "softClip": 1, "lambda": 0.9, "hold": 250}})",
        R"({"type": "VAudioNodeAGC2", "attributes": {"target": -20, "threshold": -30, "attack": 30, "release": 300,
            "softClip": 1, "lambda": 0.5, "hold": 100}})",
        R"({"type": "VAudioNodeDeEsser", "attributes": {"lowerEdge": 5000, "upperEdge": 9000, "makeup": 0,
            "threshold": -30, "ratio": 3, "attack": 2, "release": 40}})",
        R"({"type": "VAudioNodeADSR", "attributes": {"attack": 10, "attackCurve": 2, "decay": 50, "decayCurve": 3,
            "sustain": 200, "sustainLevel": 0.6, "release": 100, "releaseCurve": 5}})",
        R"({"type": "FAudioNodeVolume", "attributes": {"volume": 0.5, "smoothingTime": 10}})",
        R"({"type": "FAudioNodeMute", "attributes": {"mono": 1}})",
        R"({"type": "VAudioNodeRnnoise", "attributes": {"model": 4, "attenuation": 20}})",
        R"({"type": "VAudioNodeXover", "attributes": {"inputGain": -3, "band": 2, "slope": 3, "lowFrequency": 300,
            "midFrequency": 1500, "highFrequency": 6000, "outputGain": 2}})",
        R"({"type": "VAudioNodeParametricEQ", "attributes": {"inputGain": -2, "highPassOn": 1, "highPassFrequency": 90,
            "highPassSlope": 2, "lowPassOn": 1, "lowPassFrequency": 9000, "lowPassSlope": 1, "band1On": 1,
            "band1Frequency": 250, "band1Gain": -4, "band1Q": 1.5, "band2On": 1, "band2Frequency": 2500,
            "band2Gain": 3, "band2Q": 2, "band3On": 1, "band3Frequency": 6000, "band3Gain": 5, "band3Q": 0.8,
            "outputGain": 1}})",
        R"({"type": "VAudioNodeSmartEQ", "attributes": {"analyzer": 0, "maxCorrection": 12}})",
        R"({"type": "VAudioNodeBassEnhancer", "attributes": {"inputGain": -1, "lowGain": 2, "harmonicsGain": -20,
            "crossover": 150, "harmonicsHighPass": 100, "harmonicsLowPass": 400, "crossoverOrder": 2,
            "harmonicsLowPassOrder": 5, "harmonicsHighPassOrder": 1, "ratio": 2.5, "smoothingTime": 15,
            "mode": 2}})"));

}  // namespace filter_nodes_loading_test
