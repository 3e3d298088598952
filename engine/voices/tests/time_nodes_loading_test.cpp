// Each generator, time-domain and structure node loads from a JSON voice under its registered name, and
// every attribute the voice format documents for it reaches the setting of that name.
#include "NodeLoadingCheck.hpp"

namespace {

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
        R"({"type": "FAudioNodePan", "attributes": {"pan": -0.5, "smoothingTime": 20}})"));

}  // namespace
