// Voice tune: which note it aims at, when it applies the correction, and the pitch it really plays.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVoicetuneWsola.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include "AnalysisTestSupport.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using kestrane::core::AudioGraph;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeVoicetuneWsola;
using kestrane::dsp::testing::dominantFrequency;
namespace names = kestrane::core::nodes::names;

namespace voicetune_node_test {

// The hold time test counts blocks of this size, so changing it changes the expected number there.
constexpr std::size_t block = 256;

// Without a graph the node has nowhere to publish, which is enough for all tests but the one on
// publishing.
NodeConstructorContext contextAt(float rate, AudioGraph* graph = nullptr) {
    NodeConstructorContext context;
    context.sampleRate = rate;
    context.graph = graph;
    return context;
}

using Settings = std::vector<std::pair<std::string_view, float>>;

// The target ratio after one block with these settings and the input frequency.
float targetRatioAfterOneBlock(const Settings& settings, float input) {
    VAudioNodeVoicetuneWsola node(contextAt(44100.0f));
    for (const auto& [name, value] : settings)
        EXPECT_NE(setByName(node, name, value), -1) << name;
    // The node is told the sung frequency through this setting. The constant samples below have no
    // pitch, yet the target is still found, so it does not come from the audio.
    setByName(node, names::inputFrequency, input);
    std::vector<float> samples(block, 0.1f);
    node.processMono(samples.data(), samples.size());
    return node.getTargetRatio();
}

// Voice tune queues and shifts with SoundTouch too: a 450 Hz tone pulled to A4 (39 cents down) comes out
// about 65 ms later, as documented.
TEST(VoiceTune, LatencyOfASmallCorrection) {
    VAudioNodeVoicetuneWsola node(contextAt(48000.0f));
    // With no hold time the correction applies at once; otherwise the wait could be mixed into the
    // measured delay.
    setByName(node, names::holdTime, 0.0f);
    setByName(node, names::inputFrequency, 450.0f);
    const double milliseconds = toneOnsetDelayMs(node, 48000.0f, 450.0f);
    RecordProperty("latency_ms", std::to_string(milliseconds));
    // The bounds are wide around the expected 65 ms, and the report receives the measured figure.
    EXPECT_GE(milliseconds, 50.0);
    EXPECT_LE(milliseconds, 150.0);
}

TEST(VoiceTune, AimsAtTheNoteTheSettingsChoose) {
    struct Case {
        Settings settings;
        float input;
        double target;  // 0: the voice is left alone
    };
    // The defaults behave as C major. An interval counts its starting note: 3 from A4 goes over B
    // to C5, or with direction 1 over G down to F4. Direction 2 takes the wanted degree above the
    // voice, so degree 3 at 300 Hz gives E4. At 1100 Hz the next C would be about 2093 Hz, past
    // the last note of the row, 1975.533, so the ratio stays 1.
    const std::vector<Case> cases{
        {{}, 440.0f, 0.0},                            // on the note
        {{}, 445.0f, 0.0},                            // 19.6 cents: inside the tolerance
        {{}, 450.0f, 440.0},                          // 39 cents above A4
        {{}, 466.0f, 440.0},                          // nearer A4 than B4
        {{{names::tolerance, 0.0f}}, 441.0f, 440.0},  // tolerance 0 corrects any stray
        {{{names::scaleStep, 1.0f}}, 460.0f, 391.995},
        {{{names::key, 2.0f}}, 270.0f, 277.183},                              // D major: C#4
        {{{names::key, 14.0f}}, 270.0f, 277.183},                             // keys 12 .. 23 repeat 0 .. 11
        {{{names::tolerance, 0.0f}}, 350.0f, 349.228},                        // F4
        {{{names::tolerance, 0.0f}, {names::scale, 1.0f}}, 350.0f, 329.628},  // C pentatonic has no F: E4
        {{{names::tolerance, 0.0f}, {names::scale, 2.0f}}, 360.0f, 369.994},  // chromatic: F#4
        {{{names::tolerance, 0.0f}, {names::scale, 2.0f}}, 83.5f, 82.4},      // the chromatic row's own E2
        {{{names::degree, 3.0f}, {names::direction, 2.0f}}, 300.0f, 329.628},
        {{{names::degree, 1.0f}, {names::direction, 2.0f}}, 1100.0f, 0.0},  // no C above: no correction
        {{{names::manualMode, 1.0f}, {names::manualFrequency, 523.251f}}, 300.0f, 523.251},
        {{{names::manualMode, 1.0f}, {names::manualFrequency, 440.0f}, {names::scaleInterval, 3.0f}}, 300.0f, 523.251},
        {{{names::manualMode, 1.0f},
          {names::manualFrequency, 440.0f},
          {names::scaleInterval, 3.0f},
          {names::direction, 1.0f}},
         300.0f,
         349.228},
        {{}, 40.0f, 65.406},      // below the row: its first note
        {{}, 2500.0f, 1975.533},  // above it: its last
    };
    for (const Case& c : cases) {
        // A target of 0 stands for a ratio of exactly 1. Otherwise 440 / 450, for example, gives
        // about 0.978. The comparison allows only a few float steps, so the table must contain the
        // node's own rounded frequencies: 391.9954 in place of 391.995 would already fail.
        const float expected = c.target == 0.0 ? 1.0f : static_cast<float>(c.target) / c.input;
        EXPECT_FLOAT_EQ(targetRatioAfterOneBlock(c.settings, c.input), expected) << "input " << c.input;
    }
}

TEST(VoiceTune, ScaleChangesTakeEffectWhileRunning) {
    VAudioNodeVoicetuneWsola node(contextAt(44100.0f));
    setByName(node, names::tolerance, 0.0f);
    setByName(node, names::inputFrequency, 350.0f);
    std::vector<float> samples(block, 0.0f);
    node.processMono(samples.data(), block);
    EXPECT_FLOAT_EQ(node.getTargetRatio(), 349.228f / 350.0f);
    setByName(node, names::scale, 1.0f);
    // The input frequency is not set again; the next block alone must pick up the new scale. The
    // pentatonic row has no F, and 350 Hz is closer to E4 at 329.628 than to G4 at 391.995.
    node.processMono(samples.data(), block);
    EXPECT_FLOAT_EQ(node.getTargetRatio(), 329.628f / 350.0f);
}

// A negative ratio counts by its magnitude, so -2 gives 12. Zero and NaN, for which the logarithm
// has no usable result, give 0.
TEST(VoiceTune, RatioToSemitonesIsExactAtTheOctavesAndZeroAtOne) {
    const std::vector<std::pair<float, float>> cases{
        {1.0f, 0.0f},
        {2.0f, 12.0f},
        {0.5f, -12.0f},
        {4.0f, 24.0f},
        {-2.0f, 12.0f},
        {0.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& [ratio, semitones] : cases) {
        EXPECT_EQ(VAudioNodeVoicetuneWsola::ratioToSemitones(ratio), semitones) << ratio;
    }
    // 12 * log2(440 / 450) is about -0.389, the 39 cents between the two tones.
    EXPECT_NEAR(VAudioNodeVoicetuneWsola::ratioToSemitones(440.0f / 450.0f), -0.389, 0.001);
}

TEST(VoiceTune, CorrectionWaitsForTheHoldTimeButReleasesAtOnce) {
    VAudioNodeVoicetuneWsola node(contextAt(44100.0f));
    setByName(node, names::holdTime, 200.0f);
    setByName(node, names::inputFrequency, 450.0f);
    std::vector<float> samples(block, 0.0f);
    int appliedAt = 0;
    // Stops at the first block with a correction. If none comes within 40 blocks, about 232 ms,
    // appliedAt stays 0 and the check below fails.
    for (int b = 1; b <= 40 && appliedAt == 0; ++b) {
        node.processMono(samples.data(), block);
        if (node.getAppliedRatio() != 1.0f)
            appliedAt = b;
    }
    // 200 ms are 8820 frames. 34 blocks make 8704, still too few, and the 35th brings 8960.
    EXPECT_EQ(appliedAt, 35) << "200 ms of 256-frame blocks at 44.1 kHz";
    EXPECT_FLOAT_EQ(node.getAppliedRatio(), 440.0f / 450.0f);

    // The voice is now on the note, so the wanted ratio is 1 and has to apply in the very next
    // block, without another hold time.
    setByName(node, names::inputFrequency, 440.0f);
    node.processMono(samples.data(), block);
    EXPECT_EQ(node.getAppliedRatio(), 1.0f);
}

TEST(VoiceTune, PullsASungToneToTheNearestNote) {
    struct Case {
        float sung;
        double heard;
    };
    // The three tones cover a pull of 39 cents, a tone already on its note, and 310 Hz, which lies
    // closer to D4 at 293.665 than to E4 at 329.628.
    for (const Case c : {Case{450.0f, 440.0}, Case{440.0f, 440.0}, Case{310.0f, 293.665}}) {
        constexpr float rate = 48000.0f;
        VAudioNodeVoicetuneWsola node(contextAt(rate));
        // Must match the generated tone, because the node computes its ratio from this number and
        // applies it to whatever it hears.
        setByName(node, names::inputFrequency, c.sung);
        const std::vector<float> out =
            runMono(node, sine(c.sung, 0.5f, rate, static_cast<std::size_t>(1.2 * rate)), block);
        // Leaves out the first half second, where the hold time and the shifter's delay still
        // show, and the end of the signal.
        const std::vector<float> steady(out.begin() + static_cast<std::ptrdiff_t>(0.5 * rate),
                                        out.begin() + static_cast<std::ptrdiff_t>(1.0 * rate));
        // The 2 Hz margin is far less than the 10 Hz between 450 and 440, so an uncorrected tone
        // cannot pass.
        EXPECT_NEAR(dominantFrequency(steady, rate, 200.0, 600.0), c.heard, 2.0) << c.sung;
    }
}

TEST(VoiceTune, StereoShiftsBothChannels) {
    constexpr float rate = 48000.0f;
    VAudioNodeVoicetuneWsola node(contextAt(rate));
    setByName(node, names::inputFrequency, 450.0f);
    std::vector<float> left = sine(450.0f, 0.5f, rate, static_cast<std::size_t>(1.2 * rate));
    std::vector<float> right = left;
    // The 57600 frames are exactly 225 blocks, so no unprocessed rest remains at the end.
    for (std::size_t start = 0; start + block <= left.size(); start += block) {
        node.processStereo(left.data() + start, right.data() + start, block);
    }
    const auto part = [&](const std::vector<float>& s) {
        return std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(0.5 * rate),
                                  s.begin() + static_cast<std::ptrdiff_t>(1.0 * rate));
    };
    EXPECT_NEAR(dominantFrequency(part(left), rate, 200.0, 600.0), 440.0, 2.0);
    EXPECT_NEAR(dominantFrequency(part(right), rate, 200.0, 600.0), 440.0, 2.0);
}

TEST(VoiceTune, PublishesItsTargetUnderTheChosenName) {
    // The empty name leaves the setting untouched and expects the value under the default name;
    // the second round chooses a name of its own.
    for (const std::string_view name : {std::string_view{}, std::string_view{"note"}}) {
        // A new graph for each round, declared before the node that receives its address and so
        // destroyed after it.
        AudioGraph graph;
        auto& recorder = addRecorder(graph, name.empty() ? names::tunedOutput : name);
        VAudioNodeVoicetuneWsola node(contextAt(44100.0f, &graph));
        if (!name.empty()) {
            EXPECT_EQ(node.setParameterString(node.getParameterId(names::targetOutput), name),
                      VAudioNodeVoicetuneWsola::outputNameId);
        }
        setByName(node, names::inputFrequency, 450.0f);
        std::vector<float> samples(block, 0.0f);
        node.processMono(samples.data(), block);
        EXPECT_TRUE(recorder.values.empty()) << "publishing is off by default";
        setByName(node, names::publishTarget, 1.0f);
        node.processMono(samples.data(), block);
        ASSERT_FALSE(recorder.values.empty()) << name;
        // What is published is the target note in Hz, not the ratio, which would be about 0.978
        // here.
        EXPECT_FLOAT_EQ(recorder.values.back(), 440.0f);
    }
}

TEST(VoiceTune, SettingsAnswerTheirIds) {
    VAudioNodeVoicetuneWsola node(contextAt(44100.0f));
    // The ids are written as plain numbers, so renumbering a setting fails here even if its name
    // can still be found.
    const std::vector<std::pair<std::string_view, int>> ids{
        {names::inputFrequency, 3}, {names::key, 5},           {names::scaleStep, 6},        {names::direction, 7},
        {names::scale, 8},          {names::tolerance, 9},     {names::holdTime, 10},        {names::manualMode, 11},
        {names::publishTarget, 12}, {names::targetOutput, 13}, {names::manualFrequency, 14}, {names::degree, 15},
        {names::scaleInterval, 16},
    };
    for (const auto& [name, id] : ids)
        EXPECT_EQ(node.getParameterId(name), id) << name;
    EXPECT_EQ(node.getParameterId("nothing"), -1);
    // Id 4 belongs to no setting. Id 13 holds a text and refuses a number, while id 12 holds a
    // switch and refuses a text; each refusal is answered with -1.
    EXPECT_EQ(node.setParameter(4, 1.0f), -1);
    EXPECT_EQ(node.setParameter(13, 1.0f), -1);
    EXPECT_EQ(node.setParameterString(12, "x"), -1);
    // Not a number switches off.
    EXPECT_EQ(node.setParameter(12, std::numeric_limits<float>::quiet_NaN()), 12);
    EXPECT_FALSE(
        static_cast<const kestrane::core::VariableBoolean*>(node.getVariables().find(names::publishTarget)->second)
            ->value);
}

}  // namespace voicetune_node_test
