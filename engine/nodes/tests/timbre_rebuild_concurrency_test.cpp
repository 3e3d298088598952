// The timbre node rebuilds its engine on a thread of its own once blocks run: the audio thread asks
// without allocating, keeps playing the old engine meanwhile, and installs the new one without allocating
// or freeing.
#include "kestrane/nodes/pitch/VAudioNodeTimbre.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeTimbre;

namespace {

constexpr std::size_t block = 256;

double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// A 150 Hz buzz, a pulse train through a one-pole low-pass.
struct Buzz {
    void fill(std::vector<float>& samples) {
        for (float& sample : samples) {
            state = 0.9f * state + 0.1f * (n++ % 320 == 0 ? 1.0f : 0.0f);
            sample = 3.0f * state;
        }
    }
    std::size_t n = 0;
    float state = 0.0f;
};

NodeConstructorContext context() {
    NodeConstructorContext made;
    made.sampleRate = 48000.0f;
    made.maxBlockSize = block;
    return made;
}

// Runs blocks, a little apart, until the node's engine has its settings or 30 s have passed; the memory
// calls the blocks made on this thread.
std::size_t runUntilUpToDate(VAudioNodeTimbre& node, Buzz& buzz) {
    std::vector<float> samples(block);
    std::size_t calls = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!node.engineUpToDate() && std::chrono::steady_clock::now() < deadline) {
        buzz.fill(samples);
        // Frees count too: a replaced engine goes back to the node's builder thread.
        calls += kestrane::testing::memoryCallsOnThisThreadDuring([&] { node.processMono(samples.data(), block); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return calls;
}

}  // namespace

struct RebuildCase {
    const char* name;
    int id;
    float value;
    float semitones;  // 0 leaves the transformer neutral; a shift resynthesises every voiced frame
};

void PrintTo(const RebuildCase& rebuild, std::ostream* out) { *out << rebuild.name; }

class TimbreNodeRebuilds : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(TimbreNodeRebuilds, AreMadeElsewhereAndArriveReadyWhileTheVoiceGoesOn) {
    const RebuildCase& rebuild = GetParam();
    VAudioNodeTimbre node(context());
    node.setParameter(VAudioNodeTimbre::semitonesId, rebuild.semitones);
    Buzz buzz;
    std::vector<float> samples(block);
    for (int b = 0; b < 200; ++b) {
        buzz.fill(samples);
        node.processMono(samples.data(), block);
    }
    EXPECT_EQ(kestrane::testing::memoryCallsOnThisThreadDuring([&] { node.setParameter(rebuild.id, rebuild.value); }),
              0u);
    EXPECT_FALSE(node.engineUpToDate());

    const std::size_t allocations = runUntilUpToDate(node, buzz);
    ASSERT_TRUE(node.engineUpToDate());
    EXPECT_EQ(allocations, 0u);

    // The installed runtime arrives with everything its frames need: the voiced frames it then
    // resynthesises allocate nothing either.
    std::vector<float> heard;
    std::size_t callsAfterInstall = 0;
    for (int b = 0; b < 300; ++b) {
        buzz.fill(samples);
        callsAfterInstall +=
            kestrane::testing::memoryCallsOnThisThreadDuring([&] { node.processMono(samples.data(), block); });
        if (b >= 200)
            heard.insert(heard.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ(callsAfterInstall, 0u);
    EXPECT_GT(rms(heard), 0.01);  // the buzz is about 0.05 RMS; the node gives it back 3 dB down
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimbreNodeRebuilds,
    ::testing::Values(RebuildCase{"QualityNeutral", VAudioNodeTimbre::qualityId, 1.0f, 0.0f},
                      RebuildCase{"QualityShifted", VAudioNodeTimbre::qualityId, 1.0f, -5.0f},
                      RebuildCase{"LowestQualityShifted", VAudioNodeTimbre::qualityId, 0.0f, -12.0f},
                      RebuildCase{"CoarseAnalysisShifted", VAudioNodeTimbre::fineAnalysisId, 0.0f, -5.0f},
                      RebuildCase{"AlternativeVoicingShifted", VAudioNodeTimbre::alternativeVoicingId, 1.0f, 7.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimbreNodeRebuild, QuickChangesEndWithTheLastSettingsAndANodeCanGoWhileABuildRuns) {
    VAudioNodeTimbre node(context());
    Buzz buzz;
    std::vector<float> samples(block);
    buzz.fill(samples);
    node.processMono(samples.data(), block);
    for (const float quality : {0.0f, 1.0f, 0.0f}) {
        node.setParameter(VAudioNodeTimbre::qualityId, quality);
        buzz.fill(samples);
        node.processMono(samples.data(), block);
    }
    node.setParameter(VAudioNodeTimbre::fineAnalysisId, 0.0f);
    EXPECT_EQ(runUntilUpToDate(node, buzz), 0u);
    ASSERT_TRUE(node.engineUpToDate());
    EXPECT_EQ(node.engine().runtime()->setup().quality, 0);
    EXPECT_FALSE(node.engine().runtime()->setup().fineAnalysis);

    auto leaving = std::make_unique<VAudioNodeTimbre>(context());
    leaving->processMono(samples.data(), block);
    leaving->setParameter(VAudioNodeTimbre::alternativeVoicingId, 1.0f);
    leaving.reset();
}
