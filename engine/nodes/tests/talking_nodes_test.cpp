/*
 * Runs a synthesized spoken phrase, with silence before and after it, through the voice detector
 * and the talk-back node in blocks of 256 samples. The detector leaves the audio alone and posts 1
 * or 0 to a graph parameter when talking starts or ends. The talk-back node mutes its input and
 * plays the utterance back once the speaker has stopped. Positions are checked against the first
 * and last audible sample of the phrase, allowing for the fact that a node can react only at block
 * granularity.
 */
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/analysis/FAudioNodeTalking.hpp"
#include "kestrane/nodes/analysis/FAudioNodeVoiceDetect.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include "AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kestrane::core::AudioGraph;
using kestrane::core::nodes::FAudioNodeTalking;
using kestrane::core::nodes::FAudioNodeVoiceDetect;
using kestrane::core::nodes::NodeConstructorContext;
namespace names = kestrane::core::nodes::names;

namespace talking_nodes_test {

constexpr int rate = 22050;
constexpr std::size_t block = 256;

// A null graph is enough for the talk-back tests, which read the node's state directly and need no
// posted values.
NodeConstructorContext contextWith(AudioGraph* graph) {
    NodeConstructorContext context;
    context.sampleRate = static_cast<float>(rate);
    context.graph = graph;
    return context;
}

// About three seconds of speech between two and four seconds of silence.
const std::vector<float>& utterance() {
    // Built at the first call and then shared by the tests. Processing works in place, so each
    // test copies the phrase before feeding it to a node.
    static const std::vector<float> speech = kestrane::testing::spokenPhrase(
        "Hello there, this is a short test of talking back to the speaker", rate, 2.0, 4.0);
    return speech;
}

// Gives the size of the vector when nothing reaches 0.01, so the result is not always a valid
// index.
std::size_t firstVoiced(const std::vector<float>& samples) {
    std::size_t i = 0;
    while (i < samples.size() && std::fabs(samples[i]) < 0.01f) {
        ++i;
    }
    return i;
}

// Gives the position just after the last audible sample, or 0 if there is none: for 0, 0.5, 0 it
// returns 2, where firstVoiced returns 1.
std::size_t lastVoiced(const std::vector<float>& samples) {
    std::size_t i = samples.size();
    while (i > 0 && std::fabs(samples[i - 1]) < 0.01f) {
        --i;
    }
    return i;
}

TEST(VoiceDetect, PostsOneOnSpeechAndZeroAfterItButNothingOnSilence) {
    const std::vector<float>& speech = utterance();
    ASSERT_GT(speech.size(), static_cast<std::size_t>(6 * rate)) << "the speech fixture could not be made";
    AudioGraph graph;
    // The recorder is registered in the graph under the name that the detector posts to when no
    // index is set.
    RecordingParameter& output = addRecorder(graph, names::voiceDetectOutput);
    FAudioNodeVoiceDetect detector(contextWith(&graph));

    // Silence from the start must not even post a 0, since the state has not changed.
    std::vector<float> silence(static_cast<std::size_t>(3 * rate), 0.0f);
    runMono(detector, silence);
    EXPECT_TRUE(output.values.empty());

    std::vector<std::size_t> postedAt;
    std::vector<float> samples = speech;
    for (std::size_t start = 0; start + block <= samples.size(); start += block) {
        const std::size_t before = output.values.size();
        detector.processMono(samples.data() + start, block);
        if (output.values.size() != before) {
            postedAt.push_back(start);
        }
    }
    EXPECT_EQ(samples, speech);
    ASSERT_GE(output.values.size(), 2u);
    EXPECT_EQ(output.values.front(), 1.0f);
    EXPECT_EQ(output.values.back(), 0.0f);
    for (std::size_t i = 1; i < output.values.size(); ++i) {
        EXPECT_NE(output.values[i], output.values[i - 1]);  // posts only changes
    }
    // postedAt holds the start of a block, but the decision may rest on samples up to its end.
    // Speech starting at sample 44100 lies in the block from 44032 to 44287, so the block length
    // is added before comparing.
    EXPECT_GE(postedAt.front() + block, firstVoiced(speech));
    EXPECT_LT(postedAt.front(), firstVoiced(speech) + rate / 2);
    // The closing 0 must not come before the last audible sample.
    EXPECT_GE(postedAt.back(), lastVoiced(speech));
}

TEST(VoiceDetect, IndexSelectsTheOutputAndDisablingForgetsTalkingSilently) {
    AudioGraph graph;
    RecordingParameter& indexed = addRecorder(graph, "talking0");
    FAudioNodeVoiceDetect detector(contextWith(&graph));
    EXPECT_EQ(detector.getOutputName(), "talking");
    setByName(detector, names::voiceDetectIndex, 0.0f);
    EXPECT_EQ(detector.getOutputName(), "talking0");
    // The index is limited to 100, and it becomes part of the parameter name. It is set back to 0
    // afterwards so that the posts reach the recorder named talking0.
    setByName(detector, names::voiceDetectIndex, 250.0f);
    EXPECT_EQ(detector.getOutputName(), "talking100");
    setByName(detector, names::voiceDetectIndex, 0.0f);

    std::vector<float> samples = utterance();
    ASSERT_FALSE(samples.empty());
    std::size_t start = 0;
    while (!detector.isTalking() && start + block <= samples.size()) {
        detector.processMono(samples.data() + start, block);
        start += block;
    }
    ASSERT_TRUE(detector.isTalking());
    const std::size_t posted = indexed.values.size();
    // Switching the node off clears the talking state without posting a 0, so the number of
    // recorded values stays the same.
    detector.setParameter(0, 0.0f);
    EXPECT_FALSE(detector.isTalking());
    EXPECT_EQ(indexed.values.size(), posted);
}

TEST(TalkBack, PlaysTheUtteranceWithItsPreRollOnceTheSpeakerStops) {
    const std::vector<float>& speech = utterance();
    ASSERT_FALSE(speech.empty());
    FAudioNodeTalking node(contextWith(nullptr));
    setByName(node, names::followerVoiceTime, 0.75f);
    std::vector<float> output = speech;
    // Six seconds of silence are added to leave room for the playback, which starts only after the
    // phrase has ended.
    output.resize(speech.size() + 6 * rate, 0.0f);
    std::size_t playStart = 0;
    bool talkedWhilePlaying = false;
    for (std::size_t start = 0; start + block <= output.size(); start += block) {
        // Read before processing, so that the block in which playback begins can be recognized by
        // the change of state.
        const bool wasPlaying = node.isPlaying();
        node.processMono(output.data() + start, block);
        if (node.isPlaying() && !wasPlaying && playStart == 0) {
            playStart = start;
        }
        // The node must not take its own playback for a new utterance.
        talkedWhilePlaying |= wasPlaying && node.isTalking();
        // While the node is not playing, its output must be exact silence, even during the speech
        // itself.
        if (!node.isPlaying()) {
            ASSERT_TRUE(
                std::all_of(output.begin() + start, output.begin() + start + block, [](float v) { return v == 0.0f; }))
                << "sound outside the playback at " << start;
        }
    }
    ASSERT_GT(playStart, lastVoiced(speech));
    // The final comparison reads the phrase up to playStart, so playback has to begin within it.
    ASSERT_LE(playStart, speech.size());
    EXPECT_FALSE(talkedWhilePlaying);

    // The playback is the input from a chunk boundary at most a second before the speech up to the
    // block in which the end of talking was noticed.
    const std::size_t chunk = static_cast<std::size_t>(rate / 4);
    const std::size_t playedFirstVoiced =
        playStart + firstVoiced(std::vector<float>(output.begin() + playStart, output.end()));
    // Lines up the first audible sample of input and playback to find where the recording began.
    // If speech starts at 44100 and is heard 5516 samples into the playback, from is 38584, which
    // is 7 chunks of 5512.
    const std::size_t from = firstVoiced(speech) - (playedFirstVoiced - playStart);
    EXPECT_EQ(from % chunk, 0u);
    EXPECT_LE(firstVoiced(speech) - from, static_cast<std::size_t>(rate) + chunk);
    ASSERT_LE(playStart + (playStart - from), output.size());
    // The playback has to match the input sample for sample, without any gain or fade.
    EXPECT_TRUE(std::equal(speech.begin() + from, speech.begin() + playStart, output.begin() + playStart));
}

TEST(TalkBack, DisablingDuringPlaybackStopsIt) {
    const std::vector<float>& speech = utterance();
    ASSERT_FALSE(speech.empty());
    FAudioNodeTalking node(contextWith(nullptr));
    setByName(node, names::followerVoiceTime, 0.75f);
    std::vector<float> samples = speech;
    std::size_t start = 0;
    while (!node.isPlaying() && start + block <= samples.size()) {
        node.processMono(samples.data() + start, block);
        start += block;
    }
    ASSERT_TRUE(node.isPlaying());
    // Switching off discards the playback instead of pausing it, so after switching on again the
    // node is idle and a silent block stays silent.
    node.setParameter(0, 0.0f);
    node.setParameter(0, 1.0f);
    EXPECT_FALSE(node.isPlaying());
    std::vector<float> quiet(block, 0.0f);
    node.processMono(quiet.data(), block);
    EXPECT_FALSE(node.isPlaying());
    EXPECT_EQ(quiet, std::vector<float>(block, 0.0f));
}

}  // namespace talking_nodes_test
