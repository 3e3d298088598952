/*
 * Feeds tones, silence and speech to a pitch detector and a chord detector and checks what they
 * report. Results are read along two paths: from the node itself, and from recorders registered in
 * an AudioGraph under the name the node writes to. A recorder therefore has to exist under the
 * right name before the audio runs. The pitch tests also cover the record shared through the graph
 * and the file of saved statistics. The chord tests check the classifier alone first, then the
 * whole node with its frames and its holding of a chord.
 */
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/analysis/VAudioNodeChordDetectionFFT.hpp"
#include "kestrane/nodes/analysis/VAudioNodeFundamentalFrequency.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include "AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

using kestrane::core::AudioGraph;
using kestrane::core::PitchRecord;
using kestrane::core::PublishedRecord;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeChordDetectionFFT;
using kestrane::core::nodes::VAudioNodeFundamentalFrequency;
namespace names = kestrane::core::nodes::names;

namespace pitch_and_chord_test {

// The graph may be null, and the node then works without publishing. A graph that is given has to
// outlive the node, which takes its shared record out of it when destroyed; the tests declare the
// graph first for that reason.
template <class Node>
std::unique_ptr<Node> make(float sampleRate, AudioGraph* graph) {
    NodeConstructorContext context;
    context.sampleRate = sampleRate;
    context.graph = graph;
    return std::make_unique<Node>(context);
}

// The notes as pure tones, read by the detector at the bins of its note table (octaves 3 to 5).
std::vector<float> chordTone(std::initializer_list<float> notes, float sampleRate, std::size_t frames) {
    std::vector<float> samples(frames, 0.0f);
    for (const float note : notes) {
        // At 0.2 a note, a triad peaks at 0.6 at most and stays clear of full scale.
        const std::vector<float> partial = sine(note, 0.2f, sampleRate, frames);
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] += partial[i];
        }
    }
    return samples;
}

TEST(FundamentalFrequency, ReportsTheExactPitchOfASineAndPublishesIt) {
    AudioGraph graph;
    RecordingParameter& output = addRecorder(graph, "pitch2");
    auto node = make<VAudioNodeFundamentalFrequency>(44100.0f, &graph);
    EXPECT_EQ(node->getRecord().smoothed, 120.0f);
    EXPECT_EQ(node->getRecord().mean, 120.0f);
    EXPECT_EQ(node->getRecord().deviation, 0.0f);
    // The index selects both names: results now go to the parameter "pitch2", and the record is
    // found under the suffix "_2".
    setByName(*node, names::pitchIndex, 2.0f);
    auto* published = static_cast<PublishedRecord*>(graph.findSharedData("VAudioNodeFundamentalFrequency_2"));
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->kind, PublishedRecord::pitchRecord);
    // The graph holds a pointer to the node's own record, not a copy. Readers see each update
    // without asking again, but the entry must vanish together with the node, as the end of this
    // test checks.
    EXPECT_EQ(published->data, &node->getRecord());

    runMono(*node, sine(441.0f, 0.5f, 44100.0f, 44100));
    ASSERT_FALSE(output.values.empty());
    // Each value counts, the first included, so the starting value of 120 must not leak into the
    // output through the smoothing.
    for (const float value : output.values) {
        EXPECT_NEAR(value, 441.0f, 1e-3f);
    }
    EXPECT_NEAR(static_cast<double>(output.values.size()), 44100.0 / 512, 2.0);  // every second 256-frame block
    EXPECT_NEAR(node->getRecord().mean, 441.0f, 1e-3f);
    EXPECT_NEAR(node->getRecord().deviation, 0.0f, 1e-3f);
    node.reset();
    EXPECT_EQ(graph.findSharedData("VAudioNodeFundamentalFrequency_2"), nullptr);
}

TEST(FundamentalFrequency, IntervalSetsHowOftenItAnalyses) {
    AudioGraph graph;
    RecordingParameter& output = addRecorder(graph, names::pitchOutput);
    auto node = make<VAudioNodeFundamentalFrequency>(44100.0f, &graph);
    setByName(*node, names::pitchInterval, 8192.0f);
    // 256 * 96 = 24576 frames are three intervals of 8192, hence three values.
    runMono(*node, sine(441.0f, 0.5f, 44100.0f, 256 * 96));
    EXPECT_EQ(output.values.size(), 3u);
}

TEST(FundamentalFrequency, SpeechGivesAPlausibleVoiceRange) {
    const std::vector<float> speech =
        kestrane::testing::spokenPhrase("Hello there, how are you doing today? I am fine, thank you", 44100, 0.5, 0.5);
    ASSERT_FALSE(speech.empty()) << "the speech fixture could not be made";
    AudioGraph graph;
    RecordingParameter& output = addRecorder(graph, names::pitchOutput);
    auto node = make<VAudioNodeFundamentalFrequency>(44100.0f, &graph);
    runMono(*node, speech);
    // At one value per 512 frames, 50 values are about 0.6 s of speech. The limits below are wide
    // because only octave errors and stray values should fail.
    ASSERT_GT(output.values.size(), 50u);
    for (const float value : output.values) {
        EXPECT_GT(value, 60.0f);
        EXPECT_LT(value, 500.0f);
    }
    EXPECT_GT(node->getRecord().mean, 80.0f);
    EXPECT_LT(node->getRecord().mean, 300.0f);
    EXPECT_GT(node->getRecord().deviation, 0.0f);
}

TEST(FundamentalFrequency, SavesMeanAndDeviationInTheUsersDataFolder) {
    ScratchFolder folder;
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    {
        // Saving has to work without a graph. The inner scope destroys the node before the file is
        // opened, so anything written up to its destruction is in place.
        auto node = make<VAudioNodeFundamentalFrequency>(44100.0f, nullptr);
        setByName(*node, names::pitchIndex, 5.0f);
        setByName(*node, names::pitchSave, 1.0f);
        runMono(*node, sine(441.0f, 0.5f, 44100.0f, 8192));
    }
    std::ifstream file(folder.path() / "kestrane" / "analysis" / "VAudioNodeFundamentalFrequency_5.txt");
    std::stringstream text;
    text << file.rdbuf();
    float mean = 0.0f;
    float deviation = 1.0f;
    ASSERT_EQ(std::sscanf(text.str().c_str(), "\"%f,%f\"", &mean, &deviation), 2) << text.str();
    // The number of converted values does not show whether the closing quote was there, so both
    // ends are checked separately. The last check also rules out a trailing newline.
    EXPECT_EQ(text.str().front(), '"');
    EXPECT_EQ(text.str().back(), '"');
    EXPECT_NEAR(mean, 441.0f, 1e-3f);
    EXPECT_NEAR(deviation, 0.0f, 1e-3f);
    ::unsetenv("XDG_DATA_HOME");
}

TEST(ChordDetection, ClassifiesChromaVectorsByTemplate) {
    struct Case {
        std::initializer_list<int> classes;
        int chord;
    };
    // Chord numbers are a pitch class counted from C = 0, plus 12 for a major and 24 for a minor
    // triad; a single note has no offset. A minor is 24 + 9 = 33 and G major 12 + 7 = 19. The
    // order of the classes does not matter.
    for (const Case& c : {Case{{0, 4, 7}, 12}, Case{{9, 0, 4}, 33}, Case{{9}, 9}, Case{{7, 11, 2}, 19}}) {
        float chroma[12] = {};
        for (const int p : c.classes) {
            chroma[p] = 1.0f / static_cast<float>(c.classes.size());
        }
        EXPECT_EQ(VAudioNodeChordDetectionFFT::classify(chroma), c.chord);
    }
    float silent[12];
    // NaN compares false with everything, so a search for the best template must not end on an
    // arbitrary chord.
    std::fill(std::begin(silent), std::end(silent), std::nanf(""));
    EXPECT_EQ(VAudioNodeChordDetectionFFT::classify(silent), VAudioNodeChordDetectionFFT::noChord);
}

TEST(ChordDetection, RecognisesSynthesisedTriadsAndHoldsThemAgainstBriefChanges) {
    constexpr float rate = 48000.0f;
    AudioGraph graph;
    RecordingParameter& output = addRecorder(graph, names::chordOutput);
    auto node = make<VAudioNodeChordDetectionFFT>(rate, &graph);
    setByName(*node, names::chordFftSize, 2048.0f);  // 23 Hz bins: every note of octave 5 has its own
    // Plays whole blocks of 256 and drops the rest: 24000 frames become 93 blocks. The commands
    // are applied after each block so that the recorder has received the node's latest chord when
    // run returns.
    const auto run = [&](const std::vector<float>& tone) {
        for (std::size_t start = 0; start + 256 <= tone.size(); start += 256) {
            std::vector<float> block(tone.begin() + start, tone.begin() + start + 256);
            node->processMono(block.data(), block.size());
            graph.applyParameterCommands();
        }
    };
    run(std::vector<float>(4096, 0.0f));
    ASSERT_FALSE(output.values.empty());
    EXPECT_EQ(output.values.back(), -1.0f);  // silence recognises nothing

    run(chordTone({523.25f, 659.25f, 783.99f}, rate, 24000));  // C major (C5, E5, G5)
    EXPECT_EQ(output.values.back(), 12.0f);
    // C5 and E5 sound in both chords, so only A4 in place of G5 tells them apart. 1536 frames are
    // six blocks, too short a change to replace the held chord.
    run(chordTone({440.0f, 523.25f, 659.25f}, rate, 1536));  // three frames of A minor: not yet
    EXPECT_EQ(output.values.back(), 12.0f);
    run(chordTone({440.0f, 523.25f, 659.25f}, rate, 24000));
    EXPECT_EQ(output.values.back(), 33.0f);
}

TEST(ChordDetection, FrameSizesSnapToPowersOfTwoAndTinyFramesStayInTheTable) {
    struct Case {
        float value;
        int size;
    };
    auto node = make<VAudioNodeChordDetectionFFT>(48000.0f, nullptr);
    // The nearest power of two by distance wins: 3000 is 952 from 2048 but 1096 from 4096.
    // Anything too small, zero or negative becomes 16.
    for (const Case& c : {Case{1000, 1024}, {3000, 2048}, {10, 16}, {0, 16}, {-5, 16}, {700, 512}}) {
        setByName(*node, names::chordFftSize, c.value);
        EXPECT_EQ(node->getFftSize(), c.size) << c.value;
    }
    // 16-point frames at 48 kHz fold every note into bin 0; 2048-point frames at 1 kHz put the upper
    // notes past the spectrum; with an overlap of 32 a 16-point frame is analysed at every sample.
    setByName(*node, names::chordOverlap, 32.0f);
    std::vector<float> loud = chordTone({3520.0f}, 48000.0f, 4096);
    // The peak rises from 0.2 to 4, so a maximum of exactly 1 shows the output being limited.
    for (float& sample : loud) {
        sample *= 20.0f;
    }
    std::vector<float> limited = runMono(*node, loud);
    EXPECT_EQ(*std::max_element(limited.begin(), limited.end()), 1.0f);
    auto slow = make<VAudioNodeChordDetectionFFT>(1000.0f, nullptr);
    setByName(*slow, names::chordFftSize, 2048.0f);
    runMono(*slow, chordTone({440.0f}, 1000.0f, 8192));
    // Which chord comes out is left open; it only has to lie in the range from noChord to 35, the
    // highest minor triad.
    EXPECT_GE(slow->getCurrentChord(), VAudioNodeChordDetectionFFT::noChord);
    EXPECT_LE(slow->getCurrentChord(), 35);
}

}  // namespace pitch_and_chord_test
