// A voice document names the graph parameter a pitch corrector publishes its target note to, in XML and
// in JSON, and that parameter receives the note while the voice runs.
#include "kestrane/graph/AudioBuffer.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace pitch_correction_output_test {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;
namespace baseids = kestrane::core::parameters::baseids;

// One test case. The name becomes the suffix of the test's name once other characters are
// stripped, so names must still differ in their letters and digits.
struct PublishingVoice {
    const char* name;
    const char* document;
};

// Each voice sings 450 Hz in A major (key 9): the nearest note is 440 Hz, more than the tolerance away.
// "tuned" is the name a corrector publishes to when it is given none: it must stay untouched.
const PublishingVoice voices[] = {
    {"auto-tune, XML", R"(<?xml version="1.0"?><VoicePackage><Header/><Voice>
       <Parameters><FAudioParameter ID="Note"/><FAudioParameter ID="tuned"/></Parameters>
       <Graph><FAudioNodeTube ID="root"><FAudioNodeTubeFFT fftSize="1024" overlap="4">
         <VAudioNodeAutoTuneFFT inputFrequency="450" key="9" retuneTime="0" publish="1" output="Note"/>
       </FAudioNodeTubeFFT></FAudioNodeTube></Graph></Voice></VoicePackage>)"},
    {"auto-tune, JSON", R"({"voice": {
       "parameters": {"items": [{"type": "FAudioParameter", "attributes": {"ID": "Note"}},
                                {"type": "FAudioParameter", "attributes": {"ID": "tuned"}}]},
       "graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [
         {"type": "FAudioNodeTubeFFT", "attributes": {"fftSize": 1024, "overlap": 4}, "items": [
           {"type": "VAudioNodeAutoTuneFFT",
            "attributes": {"inputFrequency": 450, "key": 9, "retuneTime": 0, "publish": 1, "output": "Note"}}]}]}]}}})"},
    {"voice tune, XML", R"(<?xml version="1.0"?><VoicePackage><Header/><Voice>
       <Parameters><FAudioParameter ID="Note"/><FAudioParameter ID="tuned"/></Parameters>
       <Graph><FAudioNodeTube ID="root">
         <VAudioNodeVoicetuneWsola inputFrequency="450" key="9" holdTime="0" publish="1" output="Note"/>
       </FAudioNodeTube></Graph></Voice></VoicePackage>)"},
    {"voice tune, JSON", R"({"voice": {
       "parameters": {"items": [{"type": "FAudioParameter", "attributes": {"ID": "Note"}},
                                {"type": "FAudioParameter", "attributes": {"ID": "tuned"}}]},
       "graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [
         {"type": "VAudioNodeVoicetuneWsola",
          "attributes": {"inputFrequency": 450, "key": 9, "holdTime": 0, "publish": 1, "output": "Note"}}]}]}}})"},
};

// Runs the same check for each voice, so the XML and JSON forms of both correctors have to give
// the same result.
class PitchCorrectionOutput : public testing::TestWithParam<PublishingVoice> {};

// Plays 40 blocks of 256 samples, 10240 in all or about 213 ms at 48000 Hz. That is ten times the
// 1024-sample transform of the auto-tune voices, so the corrector has full frames to work on
// before the parameters are read.
TEST_P(PitchCorrectionOutput, TheNamedParameterReceivesTheTargetNote) {
    EngineLogCapture log;
    const EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    AudioEffectLoader loader;
    AudioGraph graph;
    VoicePackageList packages;
    parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), graph, {}, GetParam().document, false, "");
    // The voice must load without a complaint. front() is evaluated only when the expectation
    // fails, and then there is at least one line.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();

    std::vector<float> samples(environment.maxBlockSize);
    // Counts samples across blocks to keep the sine continuous. A block holds 450 * 256 / 48000 =
    // 2.4 cycles, so restarting at zero would put a jump at every block boundary.
    std::size_t played = 0;
    for (int block = 0; block < 40; ++block) {
        for (float& sample : samples) {
            sample = 0.3f * static_cast<float>(
                                std::sin(2.0 * std::numbers::pi * 450.0 * static_cast<double>(played++) / 48000.0));
        }
        // The buffer points into samples instead of owning audio. Whatever processing leaves there
        // is overwritten by the next block's sine and does not feed back into the input.
        AudioBuffer buffer;
        buffer.channelCount = 1;
        buffer.frameCount = static_cast<std::uint32_t>(samples.size());
        buffer.channels[0] = samples.data();
        // Waiting parameter changes are applied, advanced and committed before the nodes run, so
        // process works with settled values for the block.
        graph.applyParameterCommands();
        graph.tickParameters(buffer.frameCount);
        graph.commitParameters();
        graph.process(buffer);
    }
    // A note published during the last block may still be waiting as a command, so the queue is
    // applied once more before reading.
    graph.applyParameterCommands();
    // The comparison allows rounding error and no more, so the parameter must hold the target note
    // and not the 450 Hz input or a value between the two.
    EXPECT_FLOAT_EQ(graph.findParameter("Note")->getValueById(baseids::value), 440.0f);
    EXPECT_FLOAT_EQ(graph.findParameter("tuned")->getValueById(baseids::value), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Voices, PitchCorrectionOutput, testing::ValuesIn(voices),
                         [](const testing::TestParamInfo<PublishingVoice>& info) {
                             // GoogleTest does not accept spaces, commas or hyphens in test names,
                             // so "auto-tune, XML" becomes "autotuneXML".
                             std::string name;
                             for (const char c : std::string(info.param.name)) {
                                 // The cast is needed because std::isalnum is undefined for
                                 // negative char values.
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             }
                             return name;
                         });

}  // namespace pitch_correction_output_test
