/*
 * Checks the spectrum analyzer from the outside: a helper sets parameters by name, mono blocks are
 * run through the node, and the results are read from the record that getRecord() returns. The
 * tests keep that reference across further runs and read new levels through it. Covered are the
 * band layout, the measured levels, publication of the record in an AudioGraph, and the text file
 * with the long-term spectrum. The last test redirects XDG_DATA_HOME for the whole process and
 * clears it at its end.
 */
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/analysis/VAudioNodeSpectrumAnalyzer.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include "AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

using kestrane::core::AudioGraph;
using kestrane::core::PublishedRecord;
using kestrane::core::SpectrumBandRecord;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeSpectrumAnalyzer;
namespace names = kestrane::core::nodes::names;

namespace spectrum_analyzer_test {

constexpr float rate = 44100.0f;

// With the default null graph the analyzer has nowhere to publish its record, which suits the
// tests that read it directly. A graph passed here must outlive the analyzer, because destroying
// the analyzer withdraws its record from that graph.
std::unique_ptr<VAudioNodeSpectrumAnalyzer> makeAnalyzer(AudioGraph* graph = nullptr) {
    NodeConstructorContext context;
    context.sampleRate = rate;
    context.graph = graph;
    return std::make_unique<VAudioNodeSpectrumAnalyzer>(context);
}

// Gives count bands whose edges start at base and double each time, so a base of 125 with 5 bands
// needs six edges, the last at 4000 Hz.
void octaves(VAudioNodeSpectrumAnalyzer& analyzer, float base, int count) {
    setByName(analyzer, names::spectrumBaseFrequency, base);
    setByName(analyzer, names::spectrumBandCount, static_cast<float>(count));
}

// Ten octaves from 20 Hz have their last band between 10240 and 20480 Hz. The centre is the
// geometric mean of the two edges, about 14482 Hz there, and q is the centre divided by the band's
// width, 14482 / 10240 or about 1.414.
TEST(SpectrumAnalyzer, OctaveLayoutKeepsEdgesAboveNyquistInTheRecord) {
    auto analyzer = makeAnalyzer();
    EXPECT_EQ(analyzer->getRecord().bandCount, 0);
    octaves(*analyzer, 20.0f, 10);
    const SpectrumBandRecord& record = analyzer->getRecord();
    EXPECT_EQ(record.bandCount, 10);
    EXPECT_TRUE(record.enabled);
    EXPECT_NEAR(record.centreFrequency[0], std::sqrt(20.0f * 40.0f), 1e-3f);
    EXPECT_NEAR(record.centreFrequency[9], std::sqrt(10240.0f * 20480.0f), 0.5f);
    EXPECT_NEAR(record.q[9], std::sqrt(10240.0f * 20480.0f) / 10240.0f, 1e-4f);
    // Filters above the Nyquist frequency stay stable: a loud noise keeps every level finite.
    std::vector<float> noise(44100);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // A repeatable spread of values from -1 to 1: i = 1 gives 7919 % 2001 = 1916, hence 0.916.
        // No random generator is involved, so a failure can be reproduced.
        noise[i] = static_cast<float>((i * 7919 % 2001) / 1000.0 - 1.0);
    }
    runMono(*analyzer, noise);
    for (int k = 0; k < 10; ++k) {
        EXPECT_TRUE(std::isfinite(record.fastRms[k]) && record.fastRms[k] <= 1.0f) << k;
    }
}

// Edges are taken two by two as the lower and upper limit of a band. Three edges therefore give no
// band yet, and the fourth, sent in a second call, completes both 100 to 200 Hz and 1000 Hz
// upwards.
TEST(SpectrumAnalyzer, CustomEdgesAppendUntilTheyPairUp) {
    auto analyzer = makeAnalyzer();
    EXPECT_EQ(analyzer->setParameterList(VAudioNodeSpectrumAnalyzer::edgesId, "100,200,1000"), 6);
    EXPECT_EQ(analyzer->getRecord().bandCount, 0);
    analyzer->setParameterList(VAudioNodeSpectrumAnalyzer::edgesId, "30000");
    const SpectrumBandRecord& record = analyzer->getRecord();
    ASSERT_EQ(record.bandCount, 2);
    EXPECT_NEAR(record.centreFrequency[0], std::sqrt(100.0f * 200.0f), 1e-3f);
    // The edge of 30000 Hz counts as 22030 Hz, 20 Hz below half the sample rate, which puts the
    // centre near 4694 Hz.
    EXPECT_NEAR(record.centreFrequency[1], std::sqrt(1000.0f * 22030.0f), 0.05f);
    // Text that is not a number throws, and the two existing bands survive the failed call. A list
    // sent to a parameter that takes none is answered with -1 instead.
    EXPECT_THROW(analyzer->setParameterList(VAudioNodeSpectrumAnalyzer::edgesId, "5,x"), std::runtime_error);
    EXPECT_EQ(analyzer->getRecord().bandCount, 2);
    EXPECT_EQ(analyzer->setParameterList(VAudioNodeSpectrumAnalyzer::bandCountId, "1,2"), -1);
}

TEST(SpectrumAnalyzer, ASineLightsItsOwnBandAndSilenceSettlesAtTheFloor) {
    auto analyzer = makeAnalyzer();
    octaves(*analyzer, 125.0f, 5);  // 125, 250, 500, 1000, 2000, 4000 Hz edges
    const float centre = std::sqrt(1000.0f * 2000.0f);
    runMono(*analyzer, sine(centre, 0.5f, rate, 3 * 44100), 1000);  // blocks longer than the analysis pieces
    const SpectrumBandRecord& record = analyzer->getRecord();
    // Two second-order Butterworth edges an octave apart pass about 0.8 of the level at the centre.
    const float expected = 0.5f / std::sqrt(2.0f) * 0.8f;
    // Band 3 spans 1000 to 2000 Hz. A sine of amplitude 0.5 has an RMS of 0.354, of which 0.8
    // leaves about 0.283; its peak is larger by the square root of 2, about 0.4.
    EXPECT_NEAR(record.fastRms[3], expected, 0.1f * expected);
    EXPECT_NEAR(record.slowRms[3], expected, 0.1f * expected);
    EXPECT_NEAR(record.peak[3], expected * std::sqrt(2.0f), 0.1f * expected);
    // Bands 2 and 4 are left out because they share an edge with band 3 and pick up part of the
    // sine through the filter slopes.
    for (const int other : {0, 1}) {
        EXPECT_LT(record.fastRms[other], 0.2f * expected) << other;
    }

    setByName(*analyzer, names::spectrumAnalysisOn, 0.0f);
    runMono(*analyzer, std::vector<float>(44100, 0.0f));
    EXPECT_NEAR(record.fastRms[3], expected, 0.1f * expected);  // switched off: kept
    setByName(*analyzer, names::spectrumAnalysisOn, 1.0f);
    // Twenty seconds give the levels time to fall all the way, so they can be compared exactly
    // with the floor of 1e-9 rather than with a tolerance.
    runMono(*analyzer, std::vector<float>(20 * 44100, 0.0f));
    EXPECT_EQ(record.fastRms[3], 1e-9f);
    EXPECT_EQ(record.peak[3], 1e-9f);
}

TEST(SpectrumAnalyzer, PublishesUnderItsIndexAndWithdrawsOnChangeAndDestruction) {
    AudioGraph graph;
    auto analyzer = makeAnalyzer(&graph);
    setByName(*analyzer, names::spectrumIndex, 3.0f);
    // The lookup result is cast without a check, so kind is tested before data is compared. The
    // data pointer refers to the analyzer's own record, not to a copy.
    auto* published = static_cast<PublishedRecord*>(graph.findSharedData("VAudioNodeSpectrumAnalyzer_3"));
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->kind, PublishedRecord::bandRecord);
    EXPECT_EQ(published->data, &analyzer->getRecord());

    // The latecomer must not replace the entry, and its destruction must not remove an entry that
    // belongs to the first analyzer.
    auto second = makeAnalyzer(&graph);
    setByName(*second, names::spectrumIndex, 3.0f);  // taken: the first keeps the name
    second.reset();
    EXPECT_EQ(graph.findSharedData("VAudioNodeSpectrumAnalyzer_3"), published);

    // Changing the index moves the record: the old name is free again and the new one is filled.
    setByName(*analyzer, names::spectrumIndex, 4.0f);
    EXPECT_EQ(graph.findSharedData("VAudioNodeSpectrumAnalyzer_3"), nullptr);
    EXPECT_NE(graph.findSharedData("VAudioNodeSpectrumAnalyzer_4"), nullptr);
    analyzer.reset();
    EXPECT_EQ(graph.findSharedData("VAudioNodeSpectrumAnalyzer_4"), nullptr);
}

TEST(SpectrumAnalyzer, SavesTheLongTermSpectrumInTheUsersDataFolder) {
    ScratchFolder folder;
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    {
        auto analyzer = makeAnalyzer();
        octaves(*analyzer, 125.0f, 2);
        setByName(*analyzer, names::spectrumIndex, 7.0f);
        setByName(*analyzer, names::spectrumSave, 1.0f);
        runMono(*analyzer, std::vector<float>(4410, 0.0f));
    }
    // Read after the analyzer's scope has closed. Two silent bands give two values of -180, which
    // is 20 * log10(1e-9), the floor level in decibels; the quotation marks belong to the file's
    // content.
    std::ifstream file(folder.path() / "kestrane" / "analysis" / "VAudioNodeSpectrumAnalyzer_7.txt");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "\"-180,-180\"");
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace spectrum_analyzer_test
