// Every filter node, at every rate the engine runs at, with its most extreme settings: the output stays
// finite, and dies away once the input stops (a filter with a pole on or outside the unit circle does not).
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeDeEsser.hpp"
#include "kestrane/nodes/filters/FAudioNodeBiquad.hpp"
#include "kestrane/nodes/filters/FAudioNodeBiquadNew.hpp"
#include "kestrane/nodes/filters/VAudioNodeBassEnhancer.hpp"
#include "kestrane/nodes/filters/VAudioNodeBiquad.hpp"
#include "kestrane/nodes/filters/VAudioNodeParametricEQ.hpp"
#include "kestrane/nodes/filters/VAudioNodeSmartEQ.hpp"
#include "kestrane/nodes/filters/VAudioNodeXover.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace filter_nyquist_test {

using namespace kestrane::core::nodes;

using Settings = std::vector<std::pair<int, float>>;
using Maker = std::function<std::unique_ptr<FAudioNode>(const NodeConstructorContext&)>;

// Passing build<SomeNode> as a plain function pointer gives each table row its Maker, and the
// returned pointer converts to the base class, so one table can mix unrelated node types.
template <class Node>
std::unique_ptr<FAudioNode> build(const NodeConstructorContext& context) {
    return std::make_unique<Node>(context);
}

// One row of the table. The settings are applied in the listed order after the node is built, so a
// row also fixes the sequence in which a node sees its values. The label is a bare pointer and
// must be a string literal or something else that outlives the row.
struct ExtremeCase {
    const char* what;
    Maker make;
    Settings settings;
};

// A smart equaliser following bands at the edges of what an analyzer may publish: centres above the
// Nyquist frequency and at its bottom, Qs of 0 and below, levels that ask for the full correction.
std::unique_ptr<FAudioNode> smartEqOnExtremeBands(const NodeConstructorContext& context) {
    // The graph, the bands and the published record are static because the returned node outlives
    // this call, and the record only points at the bands. Being static, they are also set up once,
    // although every sample rate builds this node again.
    static kestrane::core::AudioGraph graph;
    static kestrane::core::SpectrumBandRecord bands = [] {
        kestrane::core::SpectrumBandRecord record;
        record.bandCount = 5;
        record.enabled = true;
        // At 16 kHz the Nyquist frequency is 8000 Hz, so the first two centres lie above it and
        // the third just under it; at 48 kHz only 30000 does.
        const float centres[] = {30000.0f, 20000.0f, 7999.0f, 20.0f, 1.0f};
        const float qs[] = {10.0f, 0.0f, -3.0f, 10.0f, 0.01f};
        for (int k = 0; k < record.bandCount; ++k) {
            record.centreFrequency[k] = centres[k];
            record.q[k] = qs[k];
            // Even bands are almost silent (1e-6 is -120 dB) and odd ones are at full level (0
            // dB). Against the targets set below, 0 for even bands and -100 for odd ones,
            // neighbouring bands pull hard in opposite directions.
            record.slowRms[k] = k % 2 == 0 ? 1e-6f : 1.0f;
        }
        return record;
    }();
    static kestrane::core::PublishedRecord published{kestrane::core::PublishedRecord::bandRecord, &bands};
    // The comma operator drops whatever the call returns and yields true, which turns publishing
    // into the initialiser of a static, so it happens exactly once.
    static const bool isPublished = (graph.publishSharedData("VAudioNodeSpectrumAnalyzer_0", &published), true);
    (void)isPublished;
    // The caller's context is const and shared by all cases, so the graph is set on a copy and the
    // other nodes are built without it.
    NodeConstructorContext linked = context;
    linked.graph = &graph;
    auto node = std::make_unique<VAudioNodeSmartEQ>(linked);
    node->setParameterList(VAudioNodeSmartEQ::targetsId, "0,-100,0,-100,0");
    // Analyzer 0 matches the _0 at the end of the name the record was published under.
    node->setParameter(VAudioNodeSmartEQ::analyzerId, 0);
    return node;
}

std::vector<ExtremeCase> extremeCases() {
    std::vector<ExtremeCase> cases;
    // Types run from 1 to 8 for the V biquad, while the other two biquads take part only up to
    // type 7.
    for (int type = 1; type <= 8; ++type) {
        const auto t = static_cast<float>(type);
        cases.push_back({"V biquad top", build<VAudioNodeBiquad>, {{5, t}, {2, 20000}, {3, 10}, {4, 30}}});
        cases.push_back({"V biquad wide", build<VAudioNodeBiquad>, {{5, t}, {2, 20000}, {3, -40}, {4, 0.01f}}});
        cases.push_back({"V biquad bottom", build<VAudioNodeBiquad>, {{5, t}, {2, 20}, {3, 10}, {4, 30}}});
        if (type <= 7) {
            // Id 2 comes last here, so it arrives when the node already holds its type and the
            // values of ids 3 and 4.
            cases.push_back({"F biquad top", build<FAudioNodeBiquad>, {{5, t}, {3, 10}, {4, 20}, {2, 20000}}});
            cases.push_back({"F biquad wide", build<FAudioNodeBiquad>, {{5, t}, {3, -40}, {4, 20000}, {2, 19000}}});
            cases.push_back({"F biquad bottom", build<FAudioNodeBiquad>, {{5, t}, {3, 10}, {4, 20}, {2, 20}}});
            // This node has one switch per type instead of a type number: types 1 to 7 map to ids
            // 5 to 11, so type 3 switches on id 7.
            const int selector = 4 + type;
            cases.push_back(
                {"New biquad top", build<FAudioNodeBiquadNew>, {{selector, 1}, {2, 20000}, {3, 10}, {4, 30}}});
            cases.push_back(
                {"New biquad wide", build<FAudioNodeBiquadNew>, {{selector, 1}, {2, 20000}, {3, 0.1f}, {4, -30}}});
            cases.push_back(
                {"New biquad bottom", build<FAudioNodeBiquadNew>, {{selector, 1}, {2, 20}, {3, 10}, {4, 30}}});
        }
    }
    for (int slope = 0; slope <= 3; ++slope) {
        // Each of the four slopes is paired with each of the four bands, which makes 16 pairs and
        // two cases for each.
        for (int band = 0; band <= 3; ++band) {
            cases.push_back({"crossover top",
                             build<VAudioNodeXover>,
                             {{4, static_cast<float>(slope)},
                              {3, static_cast<float>(band)},
                              {5, 20000},
                              {6, 20000},
                              {7, 20000},
                              {8, 18}}});
            // Ids 5, 6 and 7 get 20, 20000 and 20, so the values are both far apart and out of
            // ascending order.
            cases.push_back({"crossover spread",
                             build<VAudioNodeXover>,
                             {{4, static_cast<float>(slope)},
                              {3, static_cast<float>(band)},
                              {5, 20},
                              {6, 20000},
                              {7, 20},
                              {2, 18}}});
        }
    }
    for (int slope = 0; slope <= 3; ++slope) {
        const auto s = static_cast<float>(slope);
        Settings top = {{2, 18}, {21, 18}, {3, 1}, {4, 20000}, {5, s}, {6, 1}, {7, 20000}, {8, s}};
        Settings bottom = {{3, 1}, {4, 20}, {5, s}, {6, 1}, {7, 20}, {8, s}};
        for (int band = 0; band < 3; ++band) {
            // Each peak band owns four consecutive ids, so band 2 starts 8 after firstPeakBandId.
            // The offsets 0 to 3 below must follow that layout.
            const int first = VAudioNodeParametricEQ::firstPeakBandId + 4 * band;
            top.insert(top.end(), {{first, 1}, {first + 1, 20000}, {first + 2, 24}, {first + 3, 10}});
            bottom.insert(bottom.end(), {{first, 1}, {first + 1, 20}, {first + 2, -24}, {first + 3, 0.1f}});
        }
        cases.push_back({"parametric EQ top", build<VAudioNodeParametricEQ>, top});
        cases.push_back({"parametric EQ bottom", build<VAudioNodeParametricEQ>, bottom});
    }
    cases.push_back({"smart EQ on extreme bands", smartEqOnExtremeBands, {}});
    cases.push_back(
        {"bass enhancer top",
         build<VAudioNodeBassEnhancer>,
         {{13, 1}, {2, 12}, {3, 12}, {4, 12}, {5, 256}, {6, 260}, {7, 1200}, {8, 7}, {9, 7}, {10, 7}, {11, 4}}});
    cases.push_back({"bass enhancer bottom",
                     build<VAudioNodeBassEnhancer>,
                     {{13, 1}, {4, 12}, {5, 32}, {6, 16}, {7, 32}, {8, 0}, {9, 0}, {10, 0}, {11, 4}, {12, 10}}});
    // 40000 is above the Nyquist frequency at every tested rate, while 19000 is above it only up
    // to 32 kHz.
    cases.push_back({"de-esser above Nyquist", build<VAudioNodeDeEsser>, {{2, 19000}, {3, 40000}}});
    cases.push_back({"de-esser reversed edges", build<VAudioNodeDeEsser>, {{2, 9000}, {3, 3000}}});
    cases.push_back({"de-esser negative centre", build<VAudioNodeDeEsser>, {{5, -500}, {4, -3}}});
    return cases;
}

// The parameter is the sample rate in Hz.
class FilterAtEveryRate : public testing::TestWithParam<float> {};

TEST_P(FilterAtEveryRate, ExtremeSettingsStayFiniteAndBounded) {
    NodeConstructorContext context;
    context.sampleRate = GetParam();
    // The table is built anew for each rate, and each case gets a fresh node constructed with that
    // rate, so no filter state leaks from one case into the next.
    for (const ExtremeCase& c : extremeCases()) {
        const auto node = c.make(context);
        for (const auto& [id, value] : c.settings) {
            node->setParameter(id, value);
        }
        std::vector<float> left(256);
        std::vector<float> right(256);
        // Restarting from the same seed feeds every case the identical noise, so a failure can be
        // repeated.
        std::uint32_t noise = 1;
        float peak = 0.0f;
        for (int blockIndex = 0; blockIndex < 200; ++blockIndex) {
            for (std::size_t i = 0; i < left.size(); ++i) {
                noise = noise * 1664525u + 1013904223u;
                // The shift keeps the upper 24 bits, which a float holds exactly. The range 0 to
                // 16777215 divided by 8388608 gives 0 to just under 2, and subtracting 1 moves it
                // to [-1, 1).
                left[i] = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
                // Blocks alternate between equal and opposite channels, so a node that works on
                // the sum or the difference of the channels gets a signal in both.
                right[i] = blockIndex % 2 == 0 ? left[i] : -left[i];
            }
            // Processing is in place: the buffers now hold output, which is why they are refilled
            // before every block.
            node->processStereo(left.data(), right.data(), left.size());
            for (std::size_t i = 0; i < left.size(); ++i) {
                // A failed ASSERT leaves the whole test, so the remaining cases at this rate do
                // not run after the first non-finite sample.
                ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]))
                    << c.what << " at " << GetParam() << " Hz";
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
        }
        EXPECT_LE(peak, 2.0f) << c.what << " at " << GetParam() << " Hz";
        // Low, sharp filters ring for a while; a stable one's ringing keeps shrinking.
        float firstRing = 0.0f;
        // 200 blocks of 256 are 51200 samples of silence, 3.2 s at 16 kHz and about 1.07 s at 48
        // kHz. The zeros must be written again each time because the ringing overwrites them.
        for (int blockIndex = 0; blockIndex < 200; ++blockIndex) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            node->processStereo(left.data(), right.data(), left.size());
            if (blockIndex == 0) {
                firstRing = std::fabs(left.back()) + std::fabs(right.back());
            }
        }
        const float lastRing = std::fabs(left.back()) + std::fabs(right.back());
        // Either the ringing is practically gone or it has more than halved: from 0.4 down to 0.19
        // passes, down to 0.25 fails. A NaN fails too, since both comparisons are then false, and
        // this matters because the silent blocks are not checked for finiteness.
        EXPECT_TRUE(lastRing < 1e-3f || lastRing < 0.5f * firstRing)
            << c.what << " at " << GetParam() << " Hz: " << lastRing;
    }
}

// The Nyquist frequencies are 8000, 11025, 16000, 22050 and 24000 Hz, so a setting of 20000 is out
// of range at the first three rates and just inside at the last two.
INSTANTIATE_TEST_SUITE_P(Rates, FilterAtEveryRate, testing::Values(16000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f));

}  // namespace filter_nyquist_test
