// The smart equaliser against the record a spectrum analyzer publishes: its response is the product of
// cookbook bells at the bands' centres, each lifted by the band's target minus its measured level.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/analysis/VAudioNodeSpectrumAnalyzer.hpp"
#include "kestrane/nodes/filters/VAudioNodeSmartEQ.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace smart_eq_test {

using kestrane::core::AudioGraph;
using kestrane::core::PublishedRecord;
using kestrane::core::SpectrumBandRecord;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeSmartEQ;
using kestrane::core::nodes::VAudioNodeSpectrumAnalyzer;
using kestrane::dsp::testing::spectrumAt;
using kestrane::dsp::testing::toDb;

constexpr double rate = 48000.0;

NodeConstructorContext contextAtRate() {
    NodeConstructorContext context;
    context.sampleRate = static_cast<float>(rate);
    return context;
}
constexpr float impulse = 1e-3f;

// Cookbook bell: (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1) at the prewarped frequency, A = 10^(dB/40).
double cookbookBell(double hz, double centre, double gainDb, double q) {
    const double w = std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * centre / rate);
    const double a = std::pow(10.0, gainDb / 40.0);
    const double common = (1.0 - w * w) * (1.0 - w * w);
    return std::sqrt((common + (a * w / q) * (a * w / q)) / (common + (w / (a * q)) * (w / (a * q))));
}

double levelDb(double amplitude) { return 20.0 * std::log10(amplitude); }

// A band record published by the test itself, under the name analyzer `index` would use.
struct PublishedBands {
    PublishedBands(AudioGraph& graph, int index)
        : graph(graph), name("VAudioNodeSpectrumAnalyzer_" + std::to_string(index)) {
        graph.publishSharedData(name, &published);
    }
    ~PublishedBands() { graph.withdrawSharedData(name); }

    AudioGraph& graph;
    std::string name;
    SpectrumBandRecord bands{};
    PublishedRecord published{PublishedRecord::bandRecord, &bands};
};

std::unique_ptr<VAudioNodeSmartEQ> makeEq(AudioGraph& graph) {
    NodeConstructorContext context = contextAtRate();
    context.graph = &graph;
    return std::make_unique<VAudioNodeSmartEQ>(context);
}

void threeBands(SpectrumBandRecord& record, float level0, float level1, float level2) {
    record.bandCount = 3;
    record.enabled = true;
    const float centres[] = {200.0f, 2000.0f, 8000.0f};
    const float levels[] = {level0, level1, level2};
    for (int k = 0; k < 3; ++k) {
        record.centreFrequency[k] = centres[k];
        record.q[k] = 2.0f;
        record.slowRms[k] = levels[k];
    }
}

void expectResponse(VAudioNodeSmartEQ& eq, const std::function<double(double)>& expected, const char* what) {
    std::vector<float> response(32768, 0.0f);
    response[0] = impulse;
    eq.processMono(response.data(), response.size());
    for (const double hz : {60.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 14000.0}) {
        EXPECT_NEAR(toDb(std::abs(spectrumAt(response, hz, rate)) / impulse), toDb(expected(hz)), 0.05)
            << what << " at " << hz << " Hz";
    }
}

// Each band is lifted by its target minus its level, within the limit; a band measuring nothing stays flat.
TEST(SmartEq, CorrectsEachBandTowardsItsTarget) {
    AudioGraph graph;
    PublishedBands analyzer(graph, 2);
    threeBands(analyzer.bands, 0.01f, 0.5f, 0.0f);  // -40 dB, -6 dB, nothing
    auto eq = makeEq(graph);
    ASSERT_EQ(eq->setParameterList(VAudioNodeSmartEQ::targetsId, "-30,-40,-10"), VAudioNodeSmartEQ::targetsId);
    ASSERT_EQ(eq->setParameter(VAudioNodeSmartEQ::analyzerId, 2), VAudioNodeSmartEQ::analyzerId);
    const double low = -30.0 - levelDb(0.01f);  // +10 dB
    expectResponse(
        *eq, [&](double f) { return cookbookBell(f, 200, low, 2) * cookbookBell(f, 2000, -24, 2); }, "default limit");

    eq->setParameter(VAudioNodeSmartEQ::maxCorrectionId, 6);
    expectResponse(
        *eq, [](double f) { return cookbookBell(f, 200, 6, 2) * cookbookBell(f, 2000, -6, 2); }, "6 dB limit");
}

// The levels are read every block: a new measurement changes the correction of the next block.
TEST(SmartEq, FollowsTheRecordFromBlockToBlock) {
    AudioGraph graph;
    PublishedBands analyzer(graph, 0);
    threeBands(analyzer.bands, 0.1f, 0.1f, 0.1f);
    auto eq = makeEq(graph);
    eq->setParameter(VAudioNodeSmartEQ::analyzerId, 0);
    eq->setParameterList(VAudioNodeSmartEQ::targetsId, "-20,-20,-20");
    expectResponse(
        *eq, [](double) { return 1.0; }, "on target");

    analyzer.bands.slowRms[1] = 0.025f;  // 12 dB too quiet
    expectResponse(
        *eq, [](double f) { return cookbookBell(f, 2000, 12.0412, 2); }, "band 1 drops");

    analyzer.bands.enabled = false;
    expectResponse(
        *eq, [](double) { return 1.0; }, "analysis switched off");
}

// Filters are made only for a target list as long as the analyzer's band list; otherwise the ones there
// are stay. Lists are appended, so a second list keeps the first list's targets in use.
TEST(SmartEq, KeepsItsFiltersWhenTheTargetsDoNotMatchTheBands) {
    AudioGraph graph;
    PublishedBands analyzer(graph, 1);
    threeBands(analyzer.bands, 0.1f, 0.1f, 0.1f);
    auto eq = makeEq(graph);
    eq->setParameter(VAudioNodeSmartEQ::analyzerId, 1);
    eq->setParameterList(VAudioNodeSmartEQ::targetsId, "-20,-20");
    expectResponse(
        *eq, [](double) { return 1.0; }, "no filters for two targets");

    eq->setParameterList(VAudioNodeSmartEQ::targetsId, "-8");  // now three: -20, -20, -8
    expectResponse(
        *eq, [](double f) { return cookbookBell(f, 8000, 12, 2); }, "three targets");

    eq->setParameterList(VAudioNodeSmartEQ::targetsId, "0,0,0");  // six targets: the filters stay
    expectResponse(
        *eq, [](double f) { return cookbookBell(f, 8000, 12, 2); }, "six targets");

    EXPECT_THROW(eq->setParameterList(VAudioNodeSmartEQ::targetsId, "1,x"), std::runtime_error);
    expectResponse(
        *eq, [](double f) { return cookbookBell(f, 8000, 12, 2); }, "after a bad list");
    EXPECT_EQ(eq->setParameterList(7, "1"), -1);
}

// An index nobody publishes under leaves the analyzer followed so far.
TEST(SmartEq, AnUnknownIndexKeepsThePreviousAnalyzer) {
    AudioGraph graph;
    PublishedBands analyzer(graph, 5);
    threeBands(analyzer.bands, 0.1f, 0.1f, 0.1f);
    auto eq = makeEq(graph);
    eq->setParameterList(VAudioNodeSmartEQ::targetsId, "-14,-20,-20");
    eq->setParameter(VAudioNodeSmartEQ::analyzerId, 5);
    eq->setParameter(VAudioNodeSmartEQ::analyzerId, 6);
    expectResponse(
        *eq, [](double f) { return cookbookBell(f, 200, 6, 2); }, "index 6 unknown");
}

// A real analyzer that is destroyed or renamed while the equaliser follows it: the equaliser goes flat
// and never reads the withdrawn record (the sanitizer build sees any read of the dead one).
TEST(SmartEq, GoesFlatWhenItsAnalyzerLeaves) {
    for (const bool destroy : {true, false}) {
        AudioGraph graph;
        NodeConstructorContext context = contextAtRate();
        context.graph = &graph;
        auto analyzer = std::make_unique<VAudioNodeSpectrumAnalyzer>(context);
        analyzer->setParameter(VAudioNodeSpectrumAnalyzer::baseFrequencyId, 100);
        analyzer->setParameter(VAudioNodeSpectrumAnalyzer::bandCountId, 6);
        analyzer->setParameter(VAudioNodeSpectrumAnalyzer::indexId, 3);
        auto eq = makeEq(graph);
        eq->setParameter(VAudioNodeSmartEQ::analyzerId, 3);
        eq->setParameterList(VAudioNodeSmartEQ::targetsId, "-10,-10,-10,-10,-10,-10");

        std::vector<float> block(256);
        std::uint32_t noise = 7;
        const auto fill = [&] {
            for (float& s : block) {
                noise = noise * 1664525u + 1013904223u;
                s = 0.05f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
            }
        };
        double change = 0.0;
        for (int i = 0; i < 200; ++i) {
            fill();
            analyzer->processMono(block.data(), block.size());
            const std::vector<float> input = block;
            eq->processMono(block.data(), block.size());
            change = 0.0;
            for (std::size_t n = 0; n < block.size(); ++n)
                change = std::max(change, std::fabs(double(block[n]) - input[n]));
        }
        EXPECT_GT(change, 0.01) << "the quiet noise is lifted while the analyzer is there";

        if (destroy) {
            analyzer.reset();
        } else {
            analyzer->setParameter(VAudioNodeSpectrumAnalyzer::indexId, 4);
        }
        for (int i = 0; i < 100; ++i) {
            fill();
            const std::vector<float> input = block;
            eq->processMono(block.data(), block.size());
            change = 0.0;
            for (std::size_t n = 0; n < block.size(); ++n)
                change = std::max(change, std::fabs(double(block[n]) - input[n]));
        }
        EXPECT_LT(change, 1e-5) << (destroy ? "destroyed" : "renamed");
    }
}

TEST(SmartEq, PassesAudioUntouchedUntilLinked) {
    AudioGraph graph;
    auto eq = makeEq(graph);
    eq->setParameterList(VAudioNodeSmartEQ::targetsId, "1,2,3");
    std::vector<float> left = {0.5f, -0.25f, 0.75f};
    std::vector<float> right = {0.25f, 0.25f, 0.75f};
    eq->processStereo(left.data(), right.data(), left.size());
    EXPECT_EQ(left, (std::vector<float>{0.375f, 0.0f, 0.75f}));  // the base mix-down, nothing else
    EXPECT_EQ(right, left);
}

}  // namespace smart_eq_test
