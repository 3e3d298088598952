/*
 * Feeds blocks of known content to the analysis node and checks the numbers it posts. Recorders
 * are registered in an audio graph under the output names before a node is built on that graph, so
 * each posted value lands in a recorder's list. Each analysis has to be switched on by name first;
 * the level switch delivers both level and peak. The recorders outlast a replaced node and keep
 * their older values, so the tests read the latest entry.
 */
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/analysis/VAudioNodeDataAnalysis.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include "AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kestrane::core::AudioGraph;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeDataAnalysis;
namespace names = kestrane::core::nodes::names;

namespace data_analysis_test {

class DataAnalysis : public testing::Test {
protected:
    // Each call replaces the previous node, so a loop over cases starts with fresh analysis state
    // while graph and recorders carry on. References from an earlier call are dangling afterwards.
    VAudioNodeDataAnalysis& makeNode(float sampleRate = 44100.0f) {
        NodeConstructorContext context;
        context.sampleRate = sampleRate;
        context.graph = &graph;
        node = std::make_unique<VAudioNodeDataAnalysis>(context);
        return *node;
    }

    // `graph` must be declared first: the recorders below are added to it during construction.
    // `node` comes last and so is destroyed before the graph it points to.
    AudioGraph graph;
    RecordingParameter& level = addRecorder(graph, names::analysisLevelOutput);
    RecordingParameter& peak = addRecorder(graph, names::analysisPeakOutput);
    RecordingParameter& crossings = addRecorder(graph, names::analysisCrossingsOutput);
    RecordingParameter& power = addRecorder(graph, names::analysisPowerOutput);
    RecordingParameter& tempo = addRecorder(graph, names::analysisTempoOutput);
    std::unique_ptr<VAudioNodeDataAnalysis> node;
};

// The sign flips at each sample, so n frames hold n - 1 crossings.
std::vector<float> alternating(float amplitude, std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = i % 2 == 0 ? amplitude : -amplitude;
    }
    return samples;
}

TEST_F(DataAnalysis, WithEveryAnalysisOffNothingIsPostedAndTheAudioPasses) {
    auto& analysis = makeNode();
    const std::vector<float> input = sine(440.0f, 0.5f, 44100.0f, 2048);
    EXPECT_EQ(runMono(analysis, input), input);
    for (const RecordingParameter* output : {&level, &peak, &crossings, &power, &tempo}) {
        EXPECT_TRUE(output->values.empty());
    }
}

TEST_F(DataAnalysis, LevelPeakCrossingsAndPowerOfOneBlock) {
    struct Case {
        const char* what;
        std::vector<float> block;
        float levelDb, peakDb, crossingCount, meanSquare;
    };
    // Half scale is 20 * log10(0.5) = -6.02 dB with a mean square of 0.25, and 256 alternating
    // samples cross zero 255 times. Silence reads -180 dB, a floor of 1e-9. At 0.00005 the level
    // is still measured, but the sign changes are too small to count.
    const Case cases[] = {
        {"silence", std::vector<float>(256, 0.0f), -180.0f, -180.0f, 0.0f, 0.0f},
        {"constant half scale", std::vector<float>(256, 0.5f), -6.0206f, -6.0206f, 0.0f, 0.25f},
        {"alternating half scale", alternating(0.5f, 256), -6.0206f, -6.0206f, 255.0f, 0.25f},
        {"alternating within the dead band", alternating(0.00005f, 256), -86.0206f, -86.0206f, 0.0f, 2.5e-9f},
    };
    for (const Case& c : cases) {
        auto& analysis = makeNode();
        for (const auto& name : {names::analysisLevelOn, names::analysisCrossingsOn, names::analysisPowerOn}) {
            setByName(analysis, name, 1.0f);
        }
        std::vector<float> block = c.block;
        analysis.processMono(block.data(), block.size());
        EXPECT_NEAR(level.values.back(), c.levelDb, 0.01f) << c.what;
        EXPECT_NEAR(peak.values.back(), c.peakDb, 0.01f) << c.what;
        EXPECT_EQ(crossings.values.back(), c.crossingCount) << c.what;
        // The tolerance is relative because the expected values run from 2.5e-9 to 0.25; for
        // silence it is zero and the match must be exact.
        EXPECT_NEAR(power.values.back(), c.meanSquare, c.meanSquare * 1e-5f) << c.what;
        EXPECT_EQ(block, c.block) << c.what;
    }
}

TEST_F(DataAnalysis, PeakHoldReleasesPerBlock) {
    for (const float releaseMs : {0.0f, 4000.0f}) {
        auto& analysis = makeNode();
        setByName(analysis, names::analysisLevelOn, 1.0f);
        setByName(analysis, names::analysisPeakRelease, releaseMs);
        std::vector<float> loud(256, 0.8f);
        std::vector<float> quiet(256, 0.0f);
        analysis.processMono(loud.data(), loud.size());
        analysis.processMono(quiet.data(), quiet.size());
        analysis.processMono(quiet.data(), quiet.size());
        // Without a release time the peak drops straight to the 1e-9 floor. With 4000 ms each
        // quiet block multiplies it by exp(-0.0015), so two blocks take 0.8 to about 0.7976.
        const float expected = releaseMs == 0.0f ? 1e-9f : 0.8f * std::exp(-0.0015f) * std::exp(-0.0015f);
        EXPECT_NEAR(std::pow(10.0f, peak.values.back() / 20.0f), expected, 1e-6f) << releaseMs;
    }
}

TEST_F(DataAnalysis, TempoOfLowFrequencyBeatsHalfASecondApart) {
    constexpr float rate = 44100.0f;
    auto& analysis = makeNode(rate);
    setByName(analysis, names::analysisTempoOn, 1.0f);
    std::vector<float> beats(static_cast<std::size_t>(rate * 8), 0.0f);
    // 22050 samples at 44100 Hz are half a second, which makes 60 / 0.5 = 120 beats per minute.
    // Each beat is a 50 ms burst of a 50 Hz sine.
    const std::size_t period = 22050;
    const std::size_t burst = 2205;
    for (std::size_t start = 0; start < beats.size(); start += period) {
        for (std::size_t i = 0; i < burst && start + i < beats.size(); ++i) {
            beats[start + i] = 0.8f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 50.0 * i / rate));
        }
    }
    std::size_t blocksBeforeTempo = 0;
    for (std::size_t start = 0; start < beats.size(); start += 256) {
        analysis.processMono(beats.data() + start, std::min<std::size_t>(256, beats.size() - start));
        blocksBeforeTempo += tempo.values.back() == 0.0f ? 1 : 0;
    }
    // The second beat starts at sample 22050, inside block 86 counting from 0, so at least the 86
    // blocks before it must report 0.
    EXPECT_GE(blocksBeforeTempo * 256 + 256, period);  // no tempo before the block of the second beat
    EXPECT_NEAR(tempo.values.back(), 120.0f, 0.5f);
}

// The channels are averaged before the measurement: (0.75 + 0.25) / 2 = 0.5, whose power is 0.25.
// Averaging the two channel powers instead would give 0.3125.
TEST_F(DataAnalysis, StereoIsAnalysedAsTheMeanOfBothChannels) {
    auto& analysis = makeNode();
    setByName(analysis, names::analysisLevelOn, 1.0f);
    setByName(analysis, names::analysisPowerOn, 1.0f);
    std::vector<float> left(256, 0.75f);
    std::vector<float> right(256, 0.25f);
    analysis.processStereo(left.data(), right.data(), left.size());
    EXPECT_NEAR(level.values.back(), 20.0f * std::log10(0.5f), 0.01f);
    EXPECT_NEAR(power.values.back(), 0.25f, 1e-5f);
    EXPECT_EQ(left, std::vector<float>(256, 0.75f));
}

}  // namespace data_analysis_test
