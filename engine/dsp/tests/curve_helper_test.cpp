/*
 * Checks the numbered envelope curves and the coefficients that drive them. A test asks
 * getCoefficient for a type's coefficient and passes it to getValue with a start, an end, a
 * position and the previous value. Types 1, 3, 4 and 5 are evaluated by position, while type 2 is
 * stepped frame by frame from its own last result. Numbers without a curve go through the policy
 * given to the constructor.
 */
#include "kestrane/dsp/VCurveHelper.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace curve_helper_test {

using kestrane::dsp::fastLog2;
using kestrane::dsp::VCurveHelper;
using Policy = VCurveHelper::OnUnknownCurve;

// At 1000 frames per second one frame lasts a millisecond, so 0.1 s is 100 frames, the length used
// for the shapes below.
constexpr float rate = 1000.0f;

TEST(Curves, EachShapeRunsFromStartToEnd) {
    const VCurveHelper curves;
    const float length = 100.0f;
    const struct {
        int type;
        float atEnd;
    } shapes[] = {{1, 1.0f}, {3, 1.0f}, {4, 1.0f}, {5, 1.0f}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.type);
        const float coefficient = VCurveHelper::getCoefficient(shape.type, 0.1f, rate);
        EXPECT_NEAR(curves.getValue(shape.type, 0, 1, 0, length, coefficient, 0), 0.0f, 0.02f);
        EXPECT_NEAR(curves.getValue(shape.type, 0, 1, length, length, coefficient, 0), shape.atEnd, 0.02f);
        float previous = -1.0f;
        for (float x = 0; x <= length; x += 1.0f) {
            const float value = curves.getValue(shape.type, 0, 1, x, length, coefficient, 0);
            ASSERT_GE(value, previous - 1e-6f) << "rises monotonically at " << x;
            previous = value;
        }
    }
    EXPECT_NEAR(curves.getValue(1, 0, 1, 25, 100, 0, 0), 0.25f, 1e-6f);
    EXPECT_NEAR(curves.getValue(5, 0, 1, 50, 100, VCurveHelper::getCoefficient(5, 0.1f, rate), 0), 0.5f, 0.01f);
    EXPECT_EQ(curves.getValue(3, 0.3f, 1, 0, 100, 0, 0), 0.3f);
}

TEST(Curves, TheExponentialApproachCoversAllButAThousandthOverItsDuration) {
    const VCurveHelper curves;
    const float duration = 0.2f;
    const float coefficient = VCurveHelper::getCoefficient(2, duration, rate);
    float value = 1.0f;
    // Each result is fed back as the previous value, and the position and length stay 0. The
    // inclusive bound gives 201 steps for 0.2 s.
    for (int frame = 0; frame <= static_cast<int>(duration * rate); ++frame)
        value = curves.getValue(2, 1, 0, 0, 0, coefficient, value);
    EXPECT_NEAR(value, 0.001f, 1e-4f);
}

TEST(Curves, UnknownTypesFollowThePolicy) {
    try {
        VCurveHelper(Policy::Throw).getValue(9, 0, 1, 0, 1, 0, 0.4f);
        FAIL() << "type 9 answered";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "VCurveHelper => ERROR no curve for index 9");
    }
    // The last argument, 0.4, is the previous value: KeepPrevious hands it back and AnswerOne
    // ignores it.
    EXPECT_EQ(VCurveHelper(Policy::KeepPrevious).getValue(0, 0, 1, 0, 1, 0, 0.4f), 0.4f);
    EXPECT_EQ(VCurveHelper(Policy::AnswerOne).getValue(6, 0, 1, 0, 1, 0, 0.4f), 1.0f);
}

TEST(Curves, FastLog2StaysNearTheExactLogarithm) {
    for (float v = 0.01f; v < 100000.0f; v *= 1.37f)
        ASSERT_NEAR(fastLog2(v), std::log2(v), 0.01f) << v;
    // Type 5 turns its time into about 2 divided by the frame count, here 0.02, while type 3
    // returns its argument unchanged.
    EXPECT_NEAR(VCurveHelper::getCoefficient(5, 0.1f, rate), 2.0f / 100.0f, 0.001f);
    EXPECT_EQ(VCurveHelper::getCoefficient(3, 0.7f, rate), 0.7f);
}

}  // namespace curve_helper_test
