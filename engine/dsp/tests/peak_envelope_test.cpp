#include "kestrane/dsp/PeakEnvelope.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace peak_envelope_test {

using kestrane::dsp::PeakEnvelope;

TEST(PeakEnvelope, JoinsTheStrongestPeaksAndTheEdgesWithStraightLines) {
    std::vector<float> magnitudes(101, 0.0f);
    magnitudes[0] = 1.0f;
    magnitudes[20] = 5.0f;
    magnitudes[21] = 4.0f;  // inside the first peak's reach: not a point of its own
    magnitudes[60] = 3.0f;
    magnitudes[100] = 2.0f;
    PeakEnvelope envelope;
    envelope.build(magnitudes, 10);
    EXPECT_DOUBLE_EQ(envelope.at(0), 1.0);
    EXPECT_DOUBLE_EQ(envelope.at(10), 3.0);
    EXPECT_DOUBLE_EQ(envelope.at(20), 5.0);
    EXPECT_NEAR(envelope.at(21), 4.95, 1e-12);
    EXPECT_DOUBLE_EQ(envelope.at(40), 4.0);
    EXPECT_DOUBLE_EQ(envelope.at(80), 2.5);
    EXPECT_DOUBLE_EQ(envelope.at(100), 2.0);
    // Two points: the line between the edges.
    envelope.build(magnitudes, 2);
    EXPECT_DOUBLE_EQ(envelope.at(50), 1.5);
}

}  // namespace peak_envelope_test
