/*
 * Designs Butterworth and Linkwitz-Riley cascades and checks their spectra, taken from impulse
 * responses. The coefficients live in a BiquadCascade and the running state in a separate
 * BiquadCascadeMemory passed to each process() call, so one cascade can serve several channels.
 * impulseResponse() starts from a fresh memory, and spectrumAt() then gives the value at a probe
 * frequency, whose magnitude is compared with the analytic curve, or with 1 for summed bands.
 */
#include "kestrane/dsp/ButterworthDesign.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrane::dsp;
using kestrane::dsp::testing::measuredMagnitude;
using kestrane::dsp::testing::spectrumAt;

namespace butterworth_cascade_test {

constexpr float kSampleRate = 48000.0f;

std::vector<float> impulseResponse(const BiquadCascade& cascade, float sign = 1.0f, std::size_t length = 32768) {
    BiquadCascadeMemory memory;
    std::vector<float> out(length);
    // The impulse of 1e-3 and the factor of 1000 cancel, leaving the response to a unit impulse;
    // sign flips a band's polarity without touching its design.
    for (std::size_t n = 0; n < length; ++n)
        out[n] = sign * cascade.process(n == 0 ? 1.0e-3f : 0.0f, memory) * 1000.0f;
    return out;
}

// Prewarped analog Butterworth magnitude, which the bilinear design reproduces.
double butterworthMagnitude(FilterResponse response, int order, double corner, double probe) {
    double omega = std::tan(std::numbers::pi * probe / kSampleRate) / std::tan(std::numbers::pi * corner / kSampleRate);
    // A high-pass mirrors the low-pass around the corner, so its omega is inverted. At the corner
    // omega is 1 and the result 1 / sqrt(2), about 0.707, for any order.
    if (response == FilterResponse::HighPass)
        omega = 1.0 / omega;
    return 1.0 / std::sqrt(1.0 + std::pow(omega, 2.0 * order));
}

struct ButterworthCase {
    FilterResponse response;
    int order;
    float corner;
};

class ButterworthResponse : public ::testing::TestWithParam<ButterworthCase> {};

TEST_P(ButterworthResponse, MagnitudeIsMaximallyFlatWithTheRightSlope) {
    const auto [response, order, corner] = GetParam();
    BiquadCascade cascade;
    designButterworth(cascade, response, order, corner, kSampleRate);
    const auto h = impulseResponse(cascade);
    // No Nyquist check is needed: the highest probe is 4 * 2500 = 10000 Hz, below 24000.
    for (double ratio : {0.25, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0}) {
        const double probe = corner * ratio;
        const double measured = std::abs(spectrumAt(h, probe, kSampleRate));
        const double expected = butterworthMagnitude(response, order, corner, probe);
        EXPECT_NEAR(measured, expected, 2e-3 + 3e-3 * expected) << "order " << order << " at " << probe << " Hz";
    }
}

std::vector<ButterworthCase> allOrders() {
    std::vector<ButterworthCase> cases;
    for (int order = 1; order <= 8; ++order) {
        cases.push_back({FilterResponse::LowPass, order, 700.0f});
        cases.push_back({FilterResponse::HighPass, order, 2500.0f});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OrdersOneToEight, ButterworthResponse, ::testing::ValuesIn(allOrders()));

class LinkwitzRiley : public ::testing::TestWithParam<int> {};

TEST_P(LinkwitzRiley, BandsSumToFlatMagnitudeAndMeetAtMinusSixDb) {
    const int order = GetParam();
    const float corner = 1500.0f;
    BiquadCascade low, high;
    designLinkwitzRiley(low, FilterResponse::LowPass, order, corner, kSampleRate);
    designLinkwitzRiley(high, FilterResponse::HighPass, order, corner, kSampleRate);

    // Orders 2 and 6 leave the two bands in opposite phase, so their high band is inverted.
    const float polarity = (order == 2 || order == 6) ? -1.0f : 1.0f;
    const auto l = impulseResponse(low);
    // At the corner both bands have magnitude 0.5. In phase they add to 1; for orders 2 and 6 they
    // would cancel to 0 without the sign change.
    const auto h = impulseResponse(high, polarity);
    std::vector<float> sum(l.size());
    for (std::size_t n = 0; n < sum.size(); ++n)
        sum[n] = l[n] + h[n];

    for (double probe : {100.0, 700.0, 1200.0, 1500.0, 1900.0, 4000.0, 12000.0})
        EXPECT_NEAR(std::abs(spectrumAt(sum, probe, kSampleRate)), 1.0, 5e-3) << "order " << order << " at " << probe;
    EXPECT_NEAR(std::abs(spectrumAt(l, corner, kSampleRate)), 0.5, 5e-3);
    EXPECT_NEAR(std::abs(spectrumAt(h, corner, kSampleRate)), 0.5, 5e-3);
}

INSTANTIATE_TEST_SUITE_P(EvenOrders, LinkwitzRiley, ::testing::Values(2, 4, 6, 8));

TEST(BiquadCascade, ClearedCascadeIsSilentAndIdentityPassesThrough) {
    BiquadCascade cascade;
    BiquadCascadeMemory memory;
    EXPECT_EQ(cascade.process(0.5f, memory), 0.0f);
    // Every section has to be set, because one left at zero would silence the whole chain.
    for (std::size_t i = 0; i < BiquadCascade::kSections; ++i)
        cascade.setSection(i, SectionCoefficients::identity());
    EXPECT_EQ(cascade.process(0.5f, memory), 0.5f);
    cascade.clear();
    EXPECT_EQ(cascade.process(0.5f, memory), 0.0f);
}

TEST(BiquadCascade, ChannelsWithOwnMemoriesDoNotInterfere) {
    BiquadCascade cascade;
    designButterworth(cascade, FilterResponse::LowPass, 4, 1000.0f, kSampleRate);
    BiquadCascadeMemory left, right, alone;
    for (int n = 0; n < 500; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        const float l = cascade.process(x, left);
        // Feeding a different signal between the two compared calls would show up as a mismatch if
        // the cascade held running state of its own.
        cascade.process(0.3f, right);
        EXPECT_EQ(l, cascade.process(x, alone));
    }
}

}  // namespace butterworth_cascade_test
