#include "kestrane/nodes/filters/VAudioNodeXover.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace crossover_node_test {

using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeXover;
using kestrane::dsp::testing::spectrumAt;
using kestrane::dsp::testing::toDb;

constexpr float rate = 48000.0f;

std::vector<float> impulseResponse(int band, int slope, std::size_t length = 16384) {
    VAudioNodeXover node(NodeConstructorContext{rate});
    node.setParameter(VAudioNodeXover::slopeId, static_cast<float>(slope));
    node.setParameter(VAudioNodeXover::bandId, static_cast<float>(band));
    std::vector<float> response(length, 0.0f);
    response[0] = 0.01f;
    node.processMono(response.data(), response.size());
    return response;
}

class CrossoverSlope : public testing::TestWithParam<int> {};

// Four crossovers on bands 0 to 3 with the same settings, summed, pass every frequency at 0 dB.
TEST_P(CrossoverSlope, FourBandsSumToAnAllPass) {
    std::vector<float> sum(16384, 0.0f);
    for (int band = 0; band < 4; ++band) {
        const std::vector<float> response = impulseResponse(band, GetParam());
        for (std::size_t i = 0; i < sum.size(); ++i) {
            sum[i] += response[i];
        }
    }
    for (const double hz : {50.0, 300.0, 500.0, 1000.0, 2000.0, 5000.0, 8000.0, 15000.0}) {
        EXPECT_NEAR(toDb(std::abs(spectrumAt(sum, hz, rate)) / 0.01), 0.0, 0.05) << hz << " Hz, slope " << GetParam();
    }
}

// Each band is about 6 dB down at its crossovers (Linkwitz-Riley: -6 dB at the split, less than a dB more
// from the next split of the lowest slope) and passes its middle.
TEST_P(CrossoverSlope, BandsSplitAtTheirCrossovers) {
    const auto gainDb = [&](int band, double hz) {
        return toDb(std::abs(spectrumAt(impulseResponse(band, GetParam()), hz, rate)) / 0.01);
    };
    EXPECT_NEAR(gainDb(0, 500), -6.02, 0.6);
    EXPECT_NEAR(gainDb(3, 8000), -6.02, 0.6);
    EXPECT_NEAR(gainDb(0, 50), 0.0, 1.0);
    EXPECT_NEAR(gainDb(3, 18000), 0.0, 1.0);
    EXPECT_LT(gainDb(0, 8000), -20.0);
}

INSTANTIATE_TEST_SUITE_P(Slopes, CrossoverSlope, testing::Values(0, 1, 2, 3));

}  // namespace crossover_node_test
