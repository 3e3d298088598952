// The vocoder's synthesis: the Kaiser-Bessel-derived window, the inverse transform with overlap-add, the
// coefficients' expansion and the mixture draw.
#include "kestrane/ai/lumbra/LumbraMdctSynthesis.hpp"
#include "kestrane/ai/lumbra/LumbraMixtureDraw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace lumbra_synthesis_test {

using namespace kestrane::ai;

double besselI0(double x) {
    double sum = 0, term = 1;
    for (int k = 0; k < 60; ++k) {
        sum += term;
        term *= (x / 2) * (x / 2) / ((k + 1.0) * (k + 1.0));
    }
    return sum;
}

// The window's formula in double precision.
double kbd(int n, int size) {
    const int index = n < size ? n : 2 * size - 1 - n;
    double part = 0, total = 0;
    for (int m = 0; m <= size; ++m) {
        const double r = 2.0 * m / size - 1.0;
        const double k = besselI0(5.0 * std::sqrt(1.0 - r * r));
        total += k;
        part += m <= index ? k : 0.0;
    }
    return std::sqrt(part / total);
}

TEST(LumbraSynthesis, TheWindowFollowsItsFormulaAndMeetsThePrincenBradleyCondition) {
    for (const int size : {120, 160}) {
        const std::vector<float> w = LumbraMdctSynthesis::kaiserBesselDerivedWindow(size, 5.0);
        ASSERT_EQ(w.size(), 2u * size);
        for (int n = 0; n < 2 * size; ++n) {
            ASSERT_NEAR(w[n], kbd(n, size), 1e-6) << n;
        }
        for (int n = 0; n < size; ++n) {
            ASSERT_NEAR(w[n] * w[n] + w[n + size] * w[n + size], 1.0, 1e-5);
        }
    }
    EXPECT_NEAR(LumbraMdctSynthesis::kaiserBesselDerivedWindow(120, 5.0)[0], 0.023690017, 1e-7);
    EXPECT_NEAR(LumbraMdctSynthesis::kaiserBesselDerivedWindow(160, 5.0)[0], 0.020517508, 1e-7);
}

// Three frames of coefficients in, against the transform, window and overlap-add in double precision.
TEST(LumbraSynthesis, FramesOfCoefficientsGiveTheReferenceSamples) {
    for (const int n : {120, 160}) {
        SCOPED_TRACE(n);
        LumbraMdctSynthesis synthesis(n);
        std::mt19937 random(n);
        std::uniform_real_distribution<float> unit(-3.2f, 3.2f);
        std::vector<double> tail(n, 0.0);
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<float> x(n), out(n);
            for (float& v : x) {
                v = unit(random);
            }
            synthesis.synthesise(x.data(), out.data());
            double worst = 0;
            for (int i = 0; i < 2 * n; ++i) {
                double y = 0;
                for (int k = 0; k < n; ++k) {
                    y += x[k] * std::cos(2 * std::numbers::pi / (2 * n) * (i + n / 2.0 + 0.5) * (k + 0.5));
                }
                y *= 0.125 * kbd(i, n);
                if (i < n) {
                    worst = std::max(worst, std::abs(out[i] - (y + tail[i])));
                } else {
                    tail[i - n] = y;
                }
            }
            EXPECT_LT(worst, 1e-4) << "frame " << frame;
        }
        synthesis.reset();
        std::vector<float> zeros(n, 0.0f), out(n, 1.0f);
        synthesis.synthesise(zeros.data(), out.data());
        EXPECT_EQ(out, zeros) << "a reset forgets the overlap";
    }
}

TEST(LumbraSynthesis, TheExpansionUndoesTheCompressedScale) {
    EXPECT_FLOAT_EQ(expandLumbraCoefficient(0.0f), 1e-5f);
    EXPECT_FLOAT_EQ(expandLumbraCoefficient(-0.0f), 1e-5f);
    EXPECT_NEAR(expandLumbraCoefficient(1.0f), 3.1623f, 1e-4);
    EXPECT_NEAR(expandLumbraCoefficient(-1.0f), -3.1623f, 1e-4);
    EXPECT_NEAR(expandLumbraCoefficient(0.5f), std::pow(10.0, 5 * 0.55 - 5), 1e-6);
}

// Parameters: two logits, two means, two raw scales.
TEST(LumbraMixtureDraw, DrawsStayNearTheChosenMeanAsTheBandAsks) {
    // Raw scales of 0: sigma 0.5, a log-scale of ln(2 (65535 * 10 / 255 + 0.5) / 65535) = -2.5505.
    const float logScale = std::log(2.0f * (65535.0f * 10.0f / 255.0f + 0.5f) / 65535.0f);
    const float band0Spread = std::exp(logScale) * std::log(0.55f / 0.45f);
    LumbraRandomSources random;
    for (int i = 0; i < 200; ++i) {
        float p[6] = {0, 0, 0.3f, -0.3f, 0, 0};
        const float x = drawLumbraMixture(p, 0, random);
        EXPECT_NEAR(p[0], 0.5f, 1e-6);
        EXPECT_NEAR(p[4], logScale, 1e-5);
        const float mean = std::abs(x - 0.3f) <= band0Spread + 1e-6f ? 0.3f : -0.3f;
        ASSERT_LE(std::abs(x - mean), band0Spread + 1e-6f) << x;
    }
    // One component that outweighs the other beyond the threshold is always the one drawn.
    for (int band = 0; band < 5; ++band) {
        float p[6] = {10.0f, -10.0f, -0.2f, 0.9f, -1, -1};
        const float x = drawLumbraMixture(p, band, random);
        EXPECT_NEAR(x, -0.2f, 0.2f) << band;
        float sharp[6] = {0, 0, 0.99f, 0.99f, -8, -8};
        const float clamped = drawLumbraMixture(sharp, band, random);
        EXPECT_LE(clamped, 1.0f);
        EXPECT_NEAR(clamped, 0.99f, 1e-3f);
    }
    float broken[6] = {NAN, 0, NAN, 0, NAN, 0};
    const float x = drawLumbraMixture(broken, 2, random);
    EXPECT_TRUE(x >= -1.0f && x <= 1.0f);
}

TEST(LumbraMixtureDraw, TheSameSeedsDrawTheSameValuesInEachVocoder) {
    LumbraRandomSources first, second;
    for (int i = 0; i < 100; ++i) {
        float a[6] = {0.1f, 0.2f, 0.4f, -0.4f, 0.5f, -0.5f}, b[6];
        std::copy(a, a + 6, b);
        ASSERT_EQ(drawLumbraMixture(a, i % 5, first), drawLumbraMixture(b, i % 5, second));
    }
}

}  // namespace lumbra_synthesis_test
