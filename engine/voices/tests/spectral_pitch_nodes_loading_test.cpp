// Each spectral pitch, auto-tune, vibrato and vocoder node loads from a JSON voice under its registered name, and every
// attribute the voice format documents for it reaches the setting of that name.
#include "NodeLoadingCheck.hpp"

namespace spectral_pitch_nodes_loading_test {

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
            "outputHigh": 600, "formants": 1, "envelopePoints": 20, "sensitivity": 4}})",
        R"({"type": "VAudioNodeAutoTuneFFT", "attributes": {"inputFrequency": 300, "key": 5, "step": 2, "direction": 1,
            "scale": 1, "formants": 1, "tolerance": 20, "retuneTime": 60, "manual": 1, "publish": 1,
            "manualFrequency": 440, "degree": 3}})",
        R"({"type": "VAudioNodeAutotuneFFTChordsDetection", "attributes": {"inputFrequency": 300, "chord": 14,
            "formants": 1, "direction": 2, "tolerance": 10, "retuneTime": 80}})",
        R"({"type": "VAudioNodeSmartVibratoFFT", "attributes": {"index": 3, "formants": 1, "envelopePoints": 30,
            "sensitivity": 4}})",
        R"({"type": "FAudioNodeVocoderFFT", "attributes": {"overlap": 8, "fftSize": 512}})",
        R"({"type": "VAudioNodeVocoderFFT", "attributes": {"overlap": 8, "fftSize": 512, "count": 20, "level": 0.005,
            "upperLevel": 0.05, "lowerLevel": 0.001, "countThreshold": 10, "reserved": 7, "dryWeight": 0.5}})"));

}  // namespace spectral_pitch_nodes_loading_test
