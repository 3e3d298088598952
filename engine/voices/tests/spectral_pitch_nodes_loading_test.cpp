// Each spectral pitch node loads from a JSON voice under its registered name, and every attribute the
// voice format documents for it reaches the setting of that name.
#include "NodeLoadingCheck.hpp"

namespace {

class SpectralPitchNodeLoading : public testing::TestWithParam<const char*> {};

TEST_P(SpectralPitchNodeLoading, BuildsTheTypeAndAppliesEveryAttribute) { expectLoadsWithEveryAttribute(GetParam()); }

// Values inside each setting's range, away from its default, so that a value that did not arrive shows.
INSTANTIATE_TEST_SUITE_P(
    Nodes, SpectralPitchNodeLoading,
    testing::Values(
        R"({"type": "FAudioNodePitchFFT", "attributes": {"ratio": 1.5}})",
        R"({"type": "VAudioNodePitchFFT", "attributes": {"semitones": 12, "formants": 1, "envelopePoints": 30}})",
        R"({"type": "VAudioNodePitchFFT", "attributes": {"ratio": 0.5}})",
        R"({"type": "VAudioNodeVariablePitchFFT", "attributes": {"inputFrequency": 150, "outputLow": 100,
            "outputHigh": 600, "formants": 1, "envelopePoints": 20, "sensitivity": 4}})"));

}  // namespace
