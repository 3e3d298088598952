// Mixture-of-logistics sampling: the draws' distribution, the redraw rule, the narrowing per mode and band.
#include "kestrane/neural/MixtureOfLogistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kestrane::ai::layers;

namespace mixture_of_logistics_test {

constexpr int levels = 65536;

// The scale a raw value stands for, in double, from the sampler's formula.
double scaleOf(double raw) {
    const double v = 1.0 / (1.0 + std::exp(-5.0 * raw));
    const double s = 2.0 * (v * (levels - 1) * (20.0 / 255.0) + 0.5) / (levels - 1);
    return std::max(s, 0.25 / (levels - 1));
}

struct Component {
    double probability, mean, raw;
};

// Mean and variance of one component's draws in mode 5 (no narrowing): x = μ + s·logit(u), u taking each
// of its 32768 levels between 0.05 and 0.95 with equal chance.
void componentMoments(const Component& c, double& mean, double& square) {
    const double s = scaleOf(c.raw);
    mean = square = 0;
    for (int z = 0; z <= 32767; ++z) {
        const double u = z * (1 - 0.1) / 32767.0 + 0.05;
        const double x = std::clamp(c.mean + s * std::log(u / (1 - u)), -1.0, 1.0);
        mean += x / 32768;
        square += x * x / 32768;
    }
}

std::vector<float> draws(const std::vector<Component>& mixture, int mode, int band, int count) {
    NetworkRandomGenerator generator(12345);
    std::vector<float> out(count);
    const int n = static_cast<int>(mixture.size());
    for (float& x : out) {
        std::vector<float> parameters(3 * n);
        for (int k = 0; k < n; ++k) {
            parameters[k] = static_cast<float>(std::log(mixture[k].probability));
            parameters[n + k] = static_cast<float>(mixture[k].mean);
            parameters[2 * n + k] = static_cast<float>(mixture[k].raw);
        }
        EXPECT_EQ(sampleMixtureOfLogistics(mode, parameters.data(), &x, n, band, levels, generator), 1);
    }
    return out;
}

TEST(MixtureOfLogistics, DrawsMatchTheMixturesMeanAndSpread) {
    const std::vector<std::vector<Component>> mixtures{
        {{1.0, 0.1, -0.15}},
        {{0.6, -0.3, -0.15}, {0.4, 0.35, -0.3}},
        {{0.5, 0.9, 1.0}, {0.5, -0.9, 1.0}},  // wide components that reach the limits
    };
    const int count = 100000;
    for (const auto& mixture : mixtures) {
        double mean = 0, square = 0;
        for (const auto& c : mixture) {
            double m, s2;
            componentMoments(c, m, s2);
            mean += c.probability * m;
            square += c.probability * s2;
        }
        const double spread = std::sqrt(square - mean * mean);
        const auto x = draws(mixture, 5, 0, count);
        double sum = 0, sumSquares = 0;
        for (float v : x) {
            ASSERT_GE(v, -1.0f);
            ASSERT_LE(v, 1.0f);
            sum += v;
            sumSquares += static_cast<double>(v) * v;
        }
        const double drawnMean = sum / count;
        const double drawnSpread = std::sqrt(sumSquares / count - drawnMean * drawnMean);
        // Five standard errors of the mean; the spread within 2 %.
        EXPECT_NEAR(drawnMean, mean, 5 * spread / std::sqrt(count)) << mixture.size() << " components";
        EXPECT_NEAR(drawnSpread, spread, 0.02 * spread) << mixture.size() << " components";

        // The histogram in 20 bins over [−1, 1] against the mixture's own, bin by bin.
        std::vector<double> expected(20, 0.0), seen(20, 0.0);
        for (const auto& c : mixture) {
            const double s = scaleOf(c.raw);
            for (int z = 0; z <= 32767; ++z) {
                const double u = z * 0.9 / 32767.0 + 0.05;
                const double v = std::clamp(c.mean + s * std::log(u / (1 - u)), -1.0, 1.0);
                expected[std::min(19, static_cast<int>((v + 1) * 10))] += c.probability / 32768;
            }
        }
        for (float v : x)
            seen[std::min(19, static_cast<int>((v + 1.0f) * 10))] += 1.0 / count;
        for (int b = 0; b < 20; ++b)
            EXPECT_NEAR(seen[b], expected[b], 5 * std::sqrt(expected[b] / count) + 1e-4) << "bin " << b;
    }
}

TEST(MixtureOfLogistics, RareSecondComponentsAreDrawnAgain) {
    struct Case {
        double rare;
        double expectedShare;
    };
    // Component 1 at +0.5, component 0 at −0.5, both narrow: a sample's sign tells its component.
    const Case cases[] = {{0.16, 0.16}, {0.14, 0.0}, {0.1, 0.0}};
    for (const auto& c : cases) {
        const auto x = draws({{1 - c.rare, -0.5, -1.0}, {c.rare, 0.5, -1.0}}, 5, 0, 20000);
        const double share = std::count_if(x.begin(), x.end(), [](float v) { return v > 0; }) / 20000.0;
        EXPECT_NEAR(share, c.expectedShare, 0.01) << "probability " << c.rare;
    }
}

TEST(MixtureOfLogistics, NarrowingByModeAndBand) {
    struct Case {
        int mode, band;
        float upper, lower, largest;
    };
    const Case cases[] = {{0, 0, -1.5f, -4.5f, 0.4f},  {0, 2, -1.5f, -4.5f, 0.25f},  {0, -1, -1.5f, -4.5f, 0.15f},
                          {2, 1, -1.5f, -4.5f, 0.45f}, {3, 5, -1.5f, -4.5f, 0.2f},   {1, 6, -1.5f, -4.5f, 0.15f},
                          {4, 0, -1.5f, -4.0f, 0.3f},  {4, -2, -1.5f, -4.0f, 0.07f}, {4, 3, -0.5f, -4.0f, 0.09f},
                          {5, 0, -1.5f, -4.0f, 0.05f}};
    for (const auto& c : cases) {
        const MixtureNarrowing n = mixtureNarrowing(c.mode, c.band);
        EXPECT_EQ(n.upper, c.upper) << c.mode << "/" << c.band;
        EXPECT_EQ(n.lower, c.lower) << c.mode << "/" << c.band;
        EXPECT_EQ(n.largest, c.largest) << c.mode << "/" << c.band;
    }
    // Mode 4, band 3, a log-scale far below −4: the draw keeps to u in [0.09, 0.91] at full scale.
    const double s = scaleOf(-20.0);
    const auto x = draws({{1.0, 0.0, -20.0}}, 4, 3, 20000);
    const double bound = s * std::log(0.91 / 0.09);
    const float largest = *std::max_element(x.begin(), x.end());
    EXPECT_LE(largest, bound * 1.0001);
    EXPECT_GE(largest, bound * 0.99);
    // Mode 5 draws u in [0.05, 0.95] whatever the log-scale.
    const auto wide = draws({{1.0, 0.0, -20.0}}, 5, 0, 20000);
    EXPECT_NEAR(*std::max_element(wide.begin(), wide.end()), s * std::log(0.95 / 0.05), s * 0.01);
}

TEST(MixtureOfLogistics, ModeZeroPullsDrawsNearZeroTowardsTheMedian) {
    // Mode 0, band 0, mean 0, smallest scale: w = 0.35, the scale ×(1 − 0.35/0.45), then u moves a quarter
    // of the way to 0.5, so the largest draw is that of u = 0.95 − 0.45/4.
    const double s = scaleOf(-20.0) * (1 - 0.35 / 0.45);
    const auto x = draws({{1.0, 0.0, -20.0}}, 0, 0, 20000);
    const double u = 0.95 - 0.45 * 0.25;
    EXPECT_NEAR(*std::max_element(x.begin(), x.end()), s * std::log(u / (1 - u)), s * 0.01);
}

TEST(MixtureOfLogistics, SamplesAreLimitedAndNaNBecomesTheLowerLimit) {
    NetworkRandomGenerator generator;
    float x = 0;
    float high[] = {0.0f, 50.0f, 3.0f};
    sampleMixtureOfLogistics(5, high, &x, 1, 0, levels, generator);
    EXPECT_EQ(x, 1.0f);
    float low[] = {0.0f, -50.0f, 3.0f};
    sampleMixtureOfLogistics(5, low, &x, 1, 0, levels, generator);
    EXPECT_EQ(x, -1.0f);
    float nan[] = {0.0f, std::nanf(""), 3.0f};
    sampleMixtureOfLogistics(5, nan, &x, 1, 0, levels, generator);
    EXPECT_EQ(x, -1.0f);
}

}  // namespace mixture_of_logistics_test
