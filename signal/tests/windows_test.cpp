#include "kestrane/signal/Windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kestrane::signal;

namespace windows_test {

template <class Traits>
std::vector<float> window(int length, int type) {
    std::vector<float> values(length);
    makeWindowWith<Traits>(length, static_cast<WindowType>(type), values.data());
    return values;
}

TEST(Windows, KnownValues) {
    struct Case {
        int type;
        std::vector<float> values;
    };
    const std::vector<Case> cases{
        {0, {0.071429f, 0.482143f, 0.892857f, 0.482143f, 0.071429f}},
        {14, {0.5f, 0.5f, 0.5f, 0.5f}},
        {13, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f}},
        {13, {0.0f, 1.0f / 3, 2.0f / 3, 2.0f / 3, 1.0f / 3, 0.0f}},
        {4, {0.086847f, 0.505342f, 0.815622f, 0.505342f, 0.086847f}},
        {4, {0.317342f, 0.682658f, 0.682658f, 0.317342f}},
    };
    for (const Case& c : cases) {
        const int length = static_cast<int>(c.values.size());
        for (const auto& values : {window<TransRTTraits>(length, c.type), window<F0RTTraits>(length, c.type)}) {
            for (int n = 0; n < length; ++n)
                EXPECT_NEAR(values[n], c.values[n], 1e-6f) << c.type << " " << n;
        }
    }
}

// Every window of every type sums to 2, and the two namespaces agree to single-precision rounding.
TEST(Windows, EveryTypeAndLengthSumsToTwoInBothNamespaces) {
    for (int type = -1; type <= 16; ++type) {
        for (const int length : {2, 3, 4, 5, 64, 176, 255, 1024, 1025, 4097}) {
            const auto trans = window<TransRTTraits>(length, type);
            const auto f0 = window<F0RTTraits>(length, type);
            double sum = 0.0;
            for (int n = 0; n < length; ++n) {
                sum += trans[n];
                ASSERT_NEAR(trans[n], f0[n], 1e-7f * std::max(1.0f, std::abs(trans[n]))) << type << " " << length;
            }
            EXPECT_NEAR(sum, 2.0, 2e-6 * std::sqrt(double(length))) << type << " " << length;
        }
    }
}

TEST(Windows, UnlistedTypesGiveTheThreeTermBlackmanHarris) {
    const auto expected = window<TransRTTraits>(257, 8);
    EXPECT_EQ(window<TransRTTraits>(257, -1), expected);
    EXPECT_EQ(window<TransRTTraits>(257, 100), expected);
    EXPECT_NE(window<TransRTTraits>(257, 9), expected);
}

TEST(Windows, TheWarpedCosinePeaksLateAndEndsAtExactZero) {
    for (const int length : {1025, 513, 200}) {
        const auto values = window<TransRTTraits>(length, 15);
        EXPECT_EQ(values.front(), 0.0f);
        EXPECT_EQ(values.back(), 0.0f);
        const auto peak = std::max_element(values.begin(), values.end()) - values.begin();
        EXPECT_EQ(peak, std::lround(0.700390625 * (length - 1))) << length;
    }
}

}  // namespace windows_test
