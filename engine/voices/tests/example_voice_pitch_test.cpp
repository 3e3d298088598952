// The example voices that shift pitch land on the pitch they promise, frame by frame, for a male and a
// female speaker: a time-domain shifter whose window is short against the speaker's period keeps the
// input's pitch (or the window's own rate) instead.
#include "kestrane/graph/AudioBuffer.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/SpeakingPitch.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace example_voice_pitch_test {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;
namespace baseids = kestrane::core::parameters::baseids;

constexpr int sampleRate = 48000;
constexpr std::size_t blockFrames = 256;
// Half a semitone, a ratio of 2^(50/1200) or about 1.029: a frame meant for 150 Hz may land some
// 4.4 Hz above it.
constexpr double toleranceCents = 50.0;

struct ShiftCase {
    const char* voice;
    const char* speaker;  // espeak-ng voice
};

std::string exampleVoice(const std::string& name) {
    std::ifstream file(sourceTree() / "voices" / (name + ".json"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ExampleVoicePitch : public testing::TestWithParam<ShiftCase> {};

TEST_P(ExampleVoicePitch, VoicedFramesLandWithinFiftyCentsOfTheShift) {
    const ShiftCase& shiftCase = GetParam();
    const std::vector<float> speech = kestrane::testing::spokenPhrase(
        "Hello there, how are you doing today? I am fine, thank you, and the weather is lovely. We were away on a long "
        "holiday by the sea, where the evenings were warm and the days were long.",
        sampleRate, 0.3, 0.3, shiftCase.speaker);
    if (speech.empty()) {
        GTEST_SKIP() << "espeak-ng or sox is missing";
    }

    EngineLogCapture log;
    const EngineEnvironment environment{static_cast<float>(sampleRate), blockFrames, nullptr, "/content"};
    AudioEffectLoader loader;
    AudioGraph graph;
    VoicePackageList packages;
    parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), graph, shiftCase.voice,
                  exampleVoice(shiftCase.voice), false, "");
    ASSERT_NE(graph.getRoot(), nullptr);
    // Read from the loaded voice, so the expected pitch follows the voice's own parameter and not
    // a copy kept here.
    const double shift = graph.findParameter("Shift")->getValueById(baseids::value);

    // The shift is a fraction added to 1: 0.5 gives a ratio of 1.5, about +702 cents, and -0.25
    // gives 0.75, about -498 cents. It has to stay above -1 for the logarithm to exist.
    const double targetCents = 1200.0 * std::log2(1.0 + shift);

    // The graph works in place on this copy; the untouched speech is needed below as the
    // reference.
    std::vector<float> output = speech;
    // Whole blocks only. Of 1000 samples, 768 are processed and the last 232 stay as they were in
    // the input.
    for (std::size_t done = 0; done + blockFrames <= output.size(); done += blockFrames) {
        AudioBuffer buffer;
        buffer.channelCount = 1;
        buffer.frameCount = blockFrames;
        buffer.channels[0] = output.data() + done;
        graph.applyParameterCommands();
        graph.tickParameters(blockFrames);
        graph.commitParameters();
        graph.process(buffer);
    }

    const std::vector<double> input = kestrane::testing::pitchTrack(speech, sampleRate);

    const std::vector<double> shifted = kestrane::testing::pitchTrack(output, sampleRate);
    // The loop below takes its bound from the input's track and indexes both with it.
    ASSERT_EQ(input.size(), shifted.size());

    std::vector<double> errors;
    // The next frame of the output lines up with a frame of the input: the shifter delays by half a window.
    for (std::size_t k = 1; k + 2 < input.size(); ++k) {
        // A pitch of 0 marks a frame without one; it has to be voiced on both sides, which also
        // keeps zero out of the division and the logarithm.
        if (input[k] > 0 && shifted[k + 1] > 0) {
            // With a shift of 0.5, a 100 Hz frame that comes out at 153 Hz measures about 736
            // cents against 702, an error of 34 that passes.
            errors.push_back(std::fabs(1200.0 * std::log2(shifted[k + 1] / input[k]) - targetCents));
        }
    }
    // Also keeps the median's index and the division for the share valid, which an empty list
    // would not.
    ASSERT_GE(errors.size(), 30u) << "too few voiced frames";
    const auto within =
        static_cast<double>(std::count_if(errors.begin(), errors.end(), [](double e) { return e <= toleranceCents; }));
    // Puts just the middle element in its sorted place; of an even number of errors it is the
    // upper of the two middle ones.
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    const double median = errors[errors.size() / 2];
    RecordProperty("medianCentsOff", std::to_string(median));
    const double share = within / static_cast<double>(errors.size());
    RecordProperty("shareWithinFiftyCents", std::to_string(share));
    EXPECT_LE(median, toleranceCents) << shiftCase.voice << " on " << shiftCase.speaker;
    // With 30 errors, 24 within the tolerance are enough and 23 are not.
    EXPECT_GE(share, 0.8) << shiftCase.voice << " on " << shiftCase.speaker << ", median " << median << " cents off";
}

INSTANTIATE_TEST_SUITE_P(Voices, ExampleVoicePitch,
                         testing::Values(ShiftCase{"deeper", "en"}, ShiftCase{"deeper", "en+f3"},
                                         ShiftCase{"higher", "en"}, ShiftCase{"higher", "en+f3"}),
                         [](const testing::TestParamInfo<ShiftCase>& info) {
                             // A test name may not contain the plus sign of "en+f3", so the
                             // speaker becomes a plain suffix, as in deeper_female.
                             return std::string(info.param.voice) +
                                    (std::string(info.param.speaker) == "en" ? "_male" : "_female");
                         });

}  // namespace example_voice_pitch_test
