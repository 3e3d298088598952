// The parametric equaliser's magnitude response against the analog prototypes its sections are mapped
// from by the bilinear transform: at a frequency f the digital section answers as its prototype does at
// tan(pi f / rate) / tan(pi f0 / rate).
#include "kestrane/nodes/filters/VAudioNodeParametricEQ.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace parametric_eq_test {

using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeParametricEQ;
using kestrane::dsp::testing::spectrumAt;
using kestrane::dsp::testing::toDb;
using Node = VAudioNodeParametricEQ;

constexpr double rate = 48000.0;

NodeConstructorContext contextAtRate() {
    NodeConstructorContext context;
    context.sampleRate = static_cast<float>(rate);
    return context;
}
// Small, so that no boost reaches the output limit.
constexpr float impulse = 1e-3f;

// The frequency on the analog axis, relative to the centre. It is 1 at hz == centre, where each
// Butterworth curve below passes 1 / sqrt(2), or -3.01 dB. Both arguments must stay below rate / 2
// = 24000 Hz, where the tangent has its pole.
double prewarped(double hz, double centre) {
    return std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * centre / rate);
}

// Butterworth filters of an even order, as products of sections with the right Qs.
double butterworthHighPass(double hz, double corner, int order) {
    const double w = prewarped(hz, corner);
    return std::pow(w, order) / std::sqrt(1.0 + std::pow(w, 2 * order));
}
double butterworthLowPass(double hz, double corner, int order) {
    return 1.0 / std::sqrt(1.0 + std::pow(prewarped(hz, corner), 2 * order));
}

// Bell whose Q describes the cut side: (s^2 + s V/Q + 1) / (s^2 + s/Q + 1) boosts, its inverse cuts.
double bell(double hz, double centre, double gainDb, double q) {
    const double w = prewarped(hz, centre);
    // The absolute value keeps v at 1 or more, so a cut is computed as a boost and inverted at the
    // end. At the centre w is 1 and common is 0, which leaves ratio = v: 12 dB gives 3.98, and -12
    // dB gives 1 / 3.98.
    const double v = std::pow(10.0, std::fabs(gainDb) / 20.0);
    const double common = (1.0 - w * w) * (1.0 - w * w);
    const double ratio = std::sqrt((common + (v * w / q) * (v * w / q)) / (common + (w / q) * (w / q)));
    return gainDb >= 0.0 ? ratio : 1.0 / ratio;
}

// One row of the response test. Settings are applied in the order listed and an id may occur
// twice, so they are a list of pairs and not a map. The expected function returns a linear
// magnitude, which the test converts to decibels.
struct ResponseCase {
    const char* what;
    std::vector<std::pair<int, float>> settings;
    std::function<double(double)> expected;
};

// Slope n is compared with a Butterworth of order 2 * (n + 1), an unset slope with order 2. Both
// filters act on a new node, so a case that wants one out of the way has to switch it off
// explicitly.
std::vector<ResponseCase> responseCases() {
    constexpr int hpOn = Node::highPassOnId, lpOn = Node::lowPassOnId;
    // Each band takes four ids in a row: switch, centre in Hz, gain in dB and Q.
    constexpr int band1 = Node::firstPeakBandId, band2 = band1 + 4, band3 = band1 + 8;
    return {
        {"as built: the 150 Hz high-pass and 15 kHz low-pass act although their switches read off",
         {},
         [](double f) { return butterworthHighPass(f, 150, 2) * butterworthLowPass(f, 15000, 2); }},
        {"high-pass slope 3 is an 8th-order Butterworth",
         {{lpOn, 0}, {Node::highPassFrequencyId, 400}, {Node::highPassSlopeId, 3}},
         [](double f) { return butterworthHighPass(f, 400, 8); }},
        {"lowering the slope from 3 to 1 leaves a 4th-order Butterworth",
         {{lpOn, 0}, {Node::highPassFrequencyId, 400}, {Node::highPassSlopeId, 3}, {Node::highPassSlopeId, 1}},
         [](double f) { return butterworthHighPass(f, 400, 4); }},
        {"low-pass slope 2 is a 6th-order Butterworth",
         {{hpOn, 0}, {lpOn, 1}, {Node::lowPassFrequencyId, 2000}, {Node::lowPassSlopeId, 2}},
         [](double f) { return butterworthLowPass(f, 2000, 6); }},
        {"a low-pass frequency set while off is not used when switched on",
         {{hpOn, 0}, {lpOn, 0}, {Node::lowPassFrequencyId, 5000}, {lpOn, 1}},
         [](double f) { return butterworthLowPass(f, 15000, 2); }},
        {"one boosting band",
         {{hpOn, 0}, {lpOn, 0}, {band1, 1}, {band1 + 1, 1000}, {band1 + 2, 12}, {band1 + 3, 2}},
         [](double f) { return bell(f, 1000, 12, 2); }},
        {"a band tuned while off answers at once when switched on, beside a cutting band",
         {{hpOn, 0},
          {lpOn, 0},
          {band2 + 1, 3000},
          {band2 + 2, -18},
          {band2 + 3, 0.7f},
          {band2, 1},
          {band3, 1},
          {band3 + 1, 300},
          {band3 + 2, 6},
          {band3 + 3, 1}},
         [](double f) { return bell(f, 3000, -18, 0.7) * bell(f, 300, 6, 1); }},
        {"all groups together",
         {{Node::highPassSlopeId, 1},
          {Node::lowPassSlopeId, 3},
          {lpOn, 1},
          {Node::lowPassFrequencyId, 8000},
          {band1, 1},
          {band1 + 2, -6},
          {band1 + 3, 4}},
         [](double f) {
             // The sections run in series, so their magnitudes multiply. Band 1 gets no centre in
             // this case, so 1000 Hz has to be its value on a new node.
             return butterworthHighPass(f, 150, 4) * butterworthLowPass(f, 8000, 8) * bell(f, 1000, -6, 4);
         }},
    };
}

TEST(ParametricEqResponse, MatchesTheAnalogPrototypes) {
    for (const ResponseCase& c : responseCases()) {
        Node node(contextAtRate());
        for (const auto& [id, value] : c.settings) {
            // An accepted setting returns its own id. A refused one stops the test here, before
            // the wrong filter is measured.
            ASSERT_EQ(node.setParameter(id, value), id) << c.what;
        }
        // The node works in place, so this buffer turns from the impulse into the impulse
        // response. Its 65536 samples, about 1.37 s, give the response time to die away; a cut
        // tail would distort the spectrum.
        std::vector<float> response(65536, 0.0f);
        response[0] = impulse;
        node.processMono(response.data(), response.size());
        for (const double hz :
             {40.0, 100.0, 150.0, 300.0, 600.0, 1000.0, 2000.0, 3000.0, 5000.0, 8000.0, 12000.0, 15000.0, 19000.0}) {
            const double measured = toDb(std::abs(spectrumAt(response, hz, rate)) / impulse);
            const double expected = toDb(c.expected(hz));
            // The 8th-order high-pass at 400 Hz meets all three ranges: about -20 dB at 300 Hz is
            // held to 0.05 dB, about -68 dB at 150 Hz to 0.5 dB, and about -160 dB at 40 Hz only
            // has to measure below -65 dB.
            if (expected > -70.0) {
                // Single-precision sections lose a little of their depth far down the stop band.
                EXPECT_NEAR(measured, expected, expected > -30.0 ? 0.05 : 0.5) << c.what << " at " << hz << " Hz";
            } else {
                EXPECT_LT(measured, -65.0) << c.what << " at " << hz << " Hz";
            }
        }
    }
}

// With no section switched on, the block has to come out bit for bit: neither the 18 dB of input
// gain nor the limit to full scale may touch it, which is why the samples include -2 and 3.
TEST(ParametricEq, EverythingOffPassesTheBlockUntouched) {
    Node node(contextAtRate());
    node.setParameter(Node::highPassOnId, 1);
    node.setParameter(Node::highPassOnId, 0);
    node.setParameter(Node::lowPassOnId, 0);
    node.setParameter(Node::inputGainId, 18);
    std::vector<float> left = {0.5f, -2.0f, 0.25f, 1.5f};
    std::vector<float> right = {-0.5f, 3.0f, 0.0f, 0.125f};
    const std::vector<float> leftBefore = left, rightBefore = right;
    node.processStereo(left.data(), right.data(), left.size());
    node.processMono(left.data(), left.size());
    EXPECT_EQ(left, leftBefore);
    EXPECT_EQ(right, rightBefore);
}

// The applied gain moves towards a new setting by exp(-1000 / rate) once per block.
TEST(ParametricEq, GainsFollowTheirSettingOncePerBlock) {
    Node node(contextAtRate());
    // The high-pass would remove the constant 0.25 that is measured here. One band still has to be
    // on, because a node with everything off skips its gains too.
    node.setParameter(Node::highPassOnId, 0);
    node.setParameter(Node::lowPassOnId, 0);
    node.setParameter(Node::firstPeakBandId, 1);  // a 0 dB bell passes everything, DC included
    node.setParameter(Node::inputGainId, 20.0f * std::log10(2.0f));
    node.setParameter(Node::outputGainId, -20.0f * std::log10(4.0f));
    const double c = std::exp(-1000.0 / rate);
    for (int block = 1; block <= 300; ++block) {
        std::vector<float> samples(64, 0.25f);
        node.processMono(samples.data(), samples.size());
        // Both gains start at 1 and head for 2 and 1/4. With c = 0.9794 the first block gives
        // 0.2512 and block 300 gives 0.1256, close to the final 0.125. Only the number of blocks
        // counts, not their length.
        const double expected = 0.25 * (2.0 - std::pow(c, block)) * (0.25 + 0.75 * std::pow(c, block));
        if (block == 1 || block == 20 || block == 300) {
            EXPECT_NEAR(samples.back(), expected, 1e-4) << "block " << block;
        }
    }
}

// Both channels run through their own filter memories; the mono flag changes nothing, and the output is
// limited to full scale.
TEST(ParametricEq, StereoChannelsStaySeparateAndLimited) {
    Node node(contextAtRate());
    node.setParameter(100, 1);
    // A factor of 7.94. The 400 silent blocks leave exp(-400 / 48) = 0.0002 of the way to go, so
    // the impulse meets nearly the full gain.
    node.setParameter(Node::outputGainId, 18);
    std::vector<float> left(4096, 0.0f);
    std::vector<float> right(4096, 0.0f);
    for (int block = 0; block < 400; ++block) {  // the output gain settles on silence
        node.processStereo(left.data(), right.data(), 64);
    }
    left[0] = 1.0f;
    node.processStereo(left.data(), right.data(), left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Exactly zero, since a filter memory shared with the left channel would leave the
        // impulse's tail here.
        ASSERT_EQ(right[i], 0.0f) << i;
        ASSERT_LE(std::fabs(left[i]), 1.0f) << i;
    }
    // The two filters answer the impulse with about 0.41 in the first sample; times 7.94 that is
    // 3.3, so the limiter has to return exactly 1.
    EXPECT_EQ(left[0], 1.0f);
}

// An unknown name, an unknown id and a list sent to a switch are each answered with -1.
TEST(ParametricEq, RefusesWhatItDoesNotHave) {
    Node node(contextAtRate());
    EXPECT_EQ(node.getParameterId("band4Q"), -1);
    EXPECT_EQ(node.setParameter(22, 1.0f), -1);
    EXPECT_EQ(node.setParameterList(Node::highPassOnId, "1,2"), -1);
}

}  // namespace parametric_eq_test
