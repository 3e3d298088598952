// The dynamics, control and analysis nodes load from JSON voices under their registered names, and
// every attribute a voice gives them is known.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace analysis_node_loading_test {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;

struct Case {
    const char* type;
    const char* version;
    const char* attributes;  // JSON object members
};

const Case cases[] = {
    {"VAudioNodeIfElse", "1.1.0", R"("left": 1, "right": 2, "comparison": 2)"},
    {"VAudioNodeFeedback", "1.0.2", R"("delay": 10, "returnLevel": 0.5, "channel": 3, "inputLevel": 1, "mode": 1)"},
    {"VAudioNodeScaleSelector", "1.0.0", R"("chord": 21)"},
    {"VAudioNodeCompressorExpander", "1.0.0",
     R"("mode": 1, "detector": 1, "threshold": -40, "ratio": 2, "attack": 5, "release": 50, "knee": 6, "makeup": 3)"},
    {"FAudioNodeTalking", "1.0.1", R"("backgroundTime": 3, "voiceTime": 0.5, "threshold": 0.2, "minimumLevel": 40)"},
    {"FAudioNodeVoiceDetect", "1.0.1",
     R"("backgroundTime": 3, "voiceTime": 0.5, "threshold": 0.2, "minimumLevel": 40, "index": 2)"},
    {"VAudioNodeDataAnalysis", "1.0.1",
     R"("levelForgetting": 0.9, "peakRelease": 100, "levelOn": 1, "crossingsOn": 1, "powerOn": 1, "tempoOn": 1,
        "tempoThreshold": 0.01, "tempoForgetting": 0.999, "tempoRatio": 3)"},
    {"VAudioNodeSpectrumAnalyzer", "1.0.1",
     R"("baseFrequency": 100, "bands": 3, "spacing": 1, "index": 4, "edges": "100,200,200,400", "on": 1, "save": 0)"},
    {"VAudioNodeChordDetectionFFT", "1.0.1", R"("overlap": 8, "fftSize": 2048)"},
    {"VAudioNodeFundamentalFrequency", "1.0.1", R"("forgetting": 0.8, "interval": 256, "index": 1, "save": 0)"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.type; }

class AnalysisNodeLoading : public testing::TestWithParam<Case> {};

TEST_P(AnalysisNodeLoading, LoadsFromAJsonVoiceWithEveryAttributeKnown) {
    const Case& c = GetParam();
    const std::string voice = std::string(R"({"voice": {"parameters": {"items": []}, "graph": {"items": [{"type": ")") +
                              c.type + R"(", "attributes": {"ID": "probe", )" + c.attributes + "}}]}}}";
    EngineLogCapture log;
    AudioEffectLoader loader;
    VoicePackageList packages;
    AudioGraph graph;
    const EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), graph, "probe.json", voice, false, "");

    for (const std::string& line : log.lines()) {
        ADD_FAILURE() << line;
    }
    ASSERT_NE(graph.getRoot(), nullptr);
    EXPECT_EQ(graph.getRoot()->getTypeName(), c.type);
    EXPECT_EQ(graph.getRoot()->getVersion(), c.version);
    EXPECT_EQ(graph.getRoot()->getName(), "probe");
    std::vector<float> samples(256, 0.25f);
    graph.getRoot()->processMono(samples.data(), samples.size());
}

// A voice whose smart equaliser follows the analyzer before it: the equaliser finds the analyzer's record
// through the graph the loader built, takes its target list from the voice, and changes the sound.
TEST(SmartEqualiserVoice, FollowsTheAnalyzerBeforeIt) {
    const std::string voice = R"({"voice": {"parameters": {"items": []}, "graph": {"items": [{"type": "FAudioNodeTube",
        "items": [
          {"type": "VAudioNodeSpectrumAnalyzer", "attributes": {"baseFrequency": 125, "bands": 6, "index": 1}},
          {"type": "VAudioNodeSmartEQ", "attributes": {"targets": "-20,-20,-20,-20,-20,-20", "analyzer": 1}}
        ]}]}}})";
    EngineLogCapture log;
    AudioEffectLoader loader;
    VoicePackageList packages;
    AudioGraph graph;
    const EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), graph, "smart.json", voice, false, "");
    for (const std::string& line : log.lines()) {
        ADD_FAILURE() << line;
    }
    ASSERT_NE(graph.getRoot(), nullptr);

    std::uint32_t noise = 3;
    double largestChange = 0.0;
    for (int block = 0; block < 100; ++block) {
        std::vector<float> samples(256);
        for (float& sample : samples) {
            noise = noise * 1664525u + 1013904223u;
            sample = 0.01f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
        }
        const std::vector<float> input = samples;
        graph.getRoot()->processMono(samples.data(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            largestChange = std::max(largestChange, static_cast<double>(std::fabs(samples[i] - input[i])));
        }
    }
    EXPECT_GT(largestChange, 0.01);  // quiet noise, lifted towards -20 dB in every band
}

INSTANTIATE_TEST_SUITE_P(Nodes, AnalysisNodeLoading, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.type); });

}  // namespace analysis_node_loading_test
