// Version 2's excitation: the pulses in the ring, and how the envelope and aperiodicity shape their spectrum.
#include "kestrane/ai/dozudu3/DoZudu3SourceFilter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace dozudu3_source_filter_test {

using kestrane::ai::DoZudu3SourceFilter;

// Positions of the ring's pulse peaks (local maxima well above the sinc's ripples).
std::vector<int> peaks(const std::vector<float>& ring, float threshold) {
    std::vector<int> found;
    for (std::size_t i = 1; i + 1 < ring.size(); ++i) {
        if (ring[i] > threshold && ring[i] >= ring[i - 1] && ring[i] > ring[i + 1]) {
            found.push_back(static_cast<int>(i));
        }
    }
    return found;
}

TEST(DoZudu3SourceFilter, AVeryLowF0IsRaisedToThirtyHertz) {
    DoZudu3SourceFilter source(32000, 160);
    for (int hop = 0; hop < 20; ++hop) {
        source.excite(-4.0f, -4.0f);  // 27.5 Hz
    }
    // 32000 / 30 = 1066.67 samples apart (pulses at 0, 1066.67, 2133.33 and 3200 in the first 20 hops),
    // each a sinc as high as its period.
    const float period = 32000.0f / 30.0f;
    EXPECT_EQ(peaks(source.ring(), 500.0f), (std::vector<int>{1067, 2133, 3200}));
    EXPECT_NEAR(source.ring()[0], period, 1e-2f);
    EXPECT_NEAR(source.ring()[3200], period, 1e-1f);
    const float third = std::sin(std::numbers::pi_v<float> / 3) / (std::numbers::pi_v<float> / 3);
    EXPECT_NEAR(source.ring()[1067], period * third, 0.5f);
    EXPECT_NEAR(source.nextPulse(), 4.0f * period, 1e-2f);
}

TEST(DoZudu3SourceFilter, AHopWithoutAPulseStillMovesOn) {
    DoZudu3SourceFilter source(32000, 160);
    source.excite(-4.0f, -4.0f);  // the pulse at 0; the next lies beyond this hop and the next
    const std::vector<float> after = source.ring();
    EXPECT_EQ(source.writePosition(), 160);
    source.excite(-4.0f, -4.0f);
    EXPECT_EQ(source.writePosition(), 320);
    EXPECT_EQ(source.ring(), after);
}

TEST(DoZudu3SourceFilter, AperiodicityMixesTheSpectrumTowardsAFlatFloor) {
    for (const float aperiodicity : {-50.0f, 50.0f}) {
        DoZudu3SourceFilter source(32000, 160);
        for (int hop = 0; hop < 30; ++hop) {
            source.excite(-1.0f, -1.0f);
        }
        const std::vector<float> pure = source.magnitudes();
        std::vector<float> prenet(110, 0.0f), mel(100, 0.0f);
        std::fill(prenet.begin() + 100, prenet.end(), aperiodicity);
        source.shape(prenet.data(), mel.data());
        for (std::size_t j = 0; j < pure.size(); ++j) {
            const float expected = aperiodicity > 0 ? 1.0f : pure[j] * (1.0f - 1e-3f) + 1e-3f;
            ASSERT_NEAR(source.magnitudes()[j], expected, 1e-5f * std::max(1.0f, expected)) << j;
        }
        for (const float v : mel) {
            ASSERT_TRUE(std::isfinite(v));
        }
    }
}

}  // namespace dozudu3_source_filter_test
