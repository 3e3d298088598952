#include "kestrane/dsp/Radix2Fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

using kestrane::core::nodes::nearestPowerOfTwo;
using kestrane::core::nodes::radix2Fft;

namespace radix2_fft_test {

std::vector<std::complex<double>> naiveDft(const std::vector<float>& interleaved, int sign) {
    const std::size_t length = interleaved.size() / 2;
    std::vector<std::complex<double>> result(length);
    for (std::size_t k = 0; k < length; ++k) {
        for (std::size_t n = 0; n < length; ++n) {
            const std::complex<double> value(interleaved[2 * n], interleaved[2 * n + 1]);
            result[k] += value * std::polar(1.0, sign * 2.0 * std::numbers::pi * double(k * n) / double(length));
        }
    }
    return result;
}

TEST(Radix2Fft, MatchesTheDiscreteTransformInBothDirections) {
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int length = 2; length <= 512; length *= 2) {
        for (const int sign : {-1, 1}) {
            std::vector<float> buffer(2 * length);
            for (float& value : buffer) {
                value = uniform(generator);
            }
            const std::vector<std::complex<double>> expected = naiveDft(buffer, sign);
            radix2Fft(buffer.data(), length, sign);
            for (int k = 0; k < length; ++k) {
                ASSERT_NEAR(buffer[2 * k], expected[k].real(), 1e-3 * length) << length << " bin " << k;
                ASSERT_NEAR(buffer[2 * k + 1], expected[k].imag(), 1e-3 * length) << length << " bin " << k;
            }
        }
    }
}

TEST(Radix2Fft, ForwardThenBackwardScalesByTheLength) {
    constexpr int length = 2048;
    std::vector<float> buffer(2 * length);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = static_cast<float>(std::sin(0.37 * i));
    }
    const std::vector<float> input = buffer;
    radix2Fft(buffer.data(), length, -1);
    radix2Fft(buffer.data(), length, 1);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        ASSERT_NEAR(buffer[i], input[i] * length, 0.05f) << i;
    }
}

TEST(Radix2Fft, RefusesLengthsThatAreNotPowersOfTwo) {
    std::vector<float> buffer(2 * 100, 1.0f);
    for (const int length : {0, 1, -4, 3, 100, 1000}) {
        EXPECT_THROW(radix2Fft(buffer.data(), length, -1), std::invalid_argument) << length;
    }
    EXPECT_EQ(buffer, std::vector<float>(2 * 100, 1.0f));
}

TEST(NearestPowerOfTwo, RoundsOnTheLogScaleAndLimits) {
    struct Case {
        float value;
        int expected;
    };
    for (const Case& c : {Case{1000.0f, 1024}, Case{700.0f, 512}, Case{724.0f, 512}, Case{725.0f, 1024}, Case{3.0f, 8},
                          Case{4096.0f, 2048}, Case{16.0f, 16}, Case{0.0f, 8}, Case{-5.0f, 8}, Case{0.3f, 8},
                          Case{std::numeric_limits<float>::quiet_NaN(), 8},
                          Case{std::numeric_limits<float>::infinity(), 2048}, Case{1e30f, 2048}}) {
        EXPECT_EQ(nearestPowerOfTwo(c.value, 8, 2048), c.expected) << c.value;
    }
}

}  // namespace radix2_fft_test
