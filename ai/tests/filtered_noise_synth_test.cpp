// The filtered-noise synthesiser: its sizes, its determinism, its spectral shaping, its gate and noise switch.
#include "kestrane/ai/FilteredNoiseSynth.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

using kestrane::ai::FilteredNoiseSynth;

namespace filtered_noise_synth_test {

constexpr int hop = 256;
constexpr int bands = 65;

std::vector<float> run(FilteredNoiseSynth& synth, const std::vector<float>& magnitudes, int blocks, int gate = 1) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        synth.process(magnitudes.data(), gate);
        out.insert(out.end(), synth.output().begin(), synth.output().end());
    }
    return out;
}

TEST(FilteredNoiseSynth, SizesFollowTheHopAndBands) {
    struct Case {
        int extraFrames;
        int frames;
        std::size_t overlap, offset;
    };
    for (const Case& c : {Case{1, 3, 895, 318}, Case{0, 2, 639, 62}}) {
        FilteredNoiseSynth synth(hop, bands, 1, c.extraFrames, 0, -5.0f, true, 42.0f);
        EXPECT_EQ(synth.filterLength(), 128);
        EXPECT_EQ(synth.convolvedLength(), 383);
        EXPECT_EQ(synth.fftLength(), 512);
        EXPECT_EQ(synth.frameCount(), c.frames);
        EXPECT_EQ(synth.overlapLength(), c.overlap);
        EXPECT_EQ(synth.outputOffset(), c.offset);
    }
    EXPECT_THROW(FilteredNoiseSynth(hop, 2, 1, 0, 0, 0, true, 1.0f), std::invalid_argument);
    EXPECT_THROW(FilteredNoiseSynth(0, bands, 1, 0, 0, 0, true, 1.0f), std::invalid_argument);
    EXPECT_THROW(FilteredNoiseSynth(hop, bands, 1, 0, 64, 0, true, 1.0f), std::invalid_argument);
}

TEST(FilteredNoiseSynth, TheSameSeedGivesTheSameOutput) {
    const std::vector<float> magnitudes(bands, 3.0f);
    FilteredNoiseSynth a(hop, bands, 1, 1, 0, -5.0f, true, 42.0f), b(hop, bands, 1, 1, 0, -5.0f, true, 42.0f);
    const auto first = run(a, magnitudes, 8);
    EXPECT_EQ(first, run(b, magnitudes, 8));
    FilteredNoiseSynth other(hop, bands, 1, 1, 0, -5.0f, true, 43.0f);
    EXPECT_NE(first, run(other, magnitudes, 8));
    FilteredNoiseSynth unseeded1(hop, bands, 1, 1, 0, -5.0f, true, FilteredNoiseSynth::noSeed),
        unseeded2(hop, bands, 1, 1, 0, -5.0f, true, FilteredNoiseSynth::noSeed);
    EXPECT_NE(run(unseeded1, magnitudes, 2), run(unseeded2, magnitudes, 2));
    double energy = 0;
    for (float v : first)
        energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 0.0);
}

TEST(FilteredNoiseSynth, ALowPassPutsItsEnergyBelowTheCutoff) {
    // Bands 0 to 31 open, the rest closed: the cutoff lies halfway to band 32.
    std::vector<float> magnitudes(bands, -40.0f);
    std::fill(magnitudes.begin(), magnitudes.begin() + 32, 10.0f);
    FilteredNoiseSynth synth(hop, bands, 1, 1, 0, -5.0f, true, 7.0f);
    run(synth, magnitudes, 4);
    const auto out = run(synth, magnitudes, 64);
    const int length = 4096;
    double below = 0, total = 0;
    for (std::size_t start = 0; start + length <= out.size(); start += length) {
        for (int k = 1; k < length / 2; ++k) {
            std::complex<double> bin = 0;
            for (int n = 0; n < length; ++n)
                bin += static_cast<double>(out[start + n]) * std::polar(1.0, -2 * std::numbers::pi * k * n / length);
            const double power = std::norm(bin);
            total += power;
            const double band = k * 64.0 / (length / 2);  // bin k's frequency in bands of the 65
            if (band < 31.5)
                below += power;
        }
    }
    EXPECT_GT(below / total, 0.9);
}

// Three steps of band magnitudes: inside each step the noise's spectrum stands at that step's gain,
// 2·σ(m − 5)^ln 10 (white noise of variance 1/3 through the filter).
TEST(FilteredNoiseSynth, EachBandSoundsAtTheGainOfItsMagnitude) {
    struct Step {
        int firstBand, lastBand;
        float magnitude;
    };
    const Step steps[] = {{0, 20, 6.0f}, {22, 42, 5.0f}, {44, 64, 4.0f}};
    std::vector<float> magnitudes(bands, 0.0f);
    for (const Step& step : steps)
        std::fill(magnitudes.begin() + step.firstBand, magnitudes.begin() + step.lastBand + 1, step.magnitude);
    FilteredNoiseSynth synth(hop, bands, 1, 1, 0, -5.0f, true, 11.0f);
    run(synth, magnitudes, 4);
    const auto out = run(synth, magnitudes, 64);
    const int length = 4096;
    const double binsPerBand = (length / 2) / 64.0;
    for (const Step& step : steps) {
        // Two bands in from either edge, where the filter's window no longer blurs the step.
        double power = 0;
        int bins = 0;
        for (int k = static_cast<int>((step.firstBand + 2) * binsPerBand);
             k <= static_cast<int>((step.lastBand - 2) * binsPerBand); k += 3) {
            for (std::size_t start = 0; start + length <= out.size(); start += length) {
                std::complex<double> bin = 0;
                for (int n = 0; n < length; ++n)
                    bin += static_cast<double>(out[start + n]) * std::polar(1.0, -2 * std::numbers::pi * k * n / length);
                power += std::norm(bin);
                ++bins;
            }
        }
        const double measured = std::sqrt(power / bins / (length / 3.0));
        const double gain = 2.0 * std::pow(1.0 / (1.0 + std::exp(-(step.magnitude - 5.0))), 2.3025851);
        EXPECT_NEAR(20 * std::log10(measured / gain), 0.0, 0.5) << "bands " << step.firstBand << "-" << step.lastBand;
    }
}

// Seeds come from a parameter, so any float may arrive: beyond 64 bits they saturate at the nearest end.
TEST(FilteredNoiseSynth, SeedsBeyondSixtyFourBitsSaturate) {
    const std::vector<float> magnitudes(bands, 3.0f);
    const auto noiseAfter = [&](float seed) {
        FilteredNoiseSynth synth(hop, bands, 1, 1, 0, -5.0f, true, 1.0f);
        synth.reseed(seed);
        return run(synth, magnitudes, 2);
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // The highest 64-bit value a double reaches below 2^63 keeps 2^32 − 1024 in its low 32 bits; the lowest,
    // −2^63, keeps 0.
    const auto top = noiseAfter(4294966272.0f), bottom = noiseAfter(0.0f);
    EXPECT_NE(top, bottom);
    for (const float seed : {1e30f, 3.4e38f, infinity})
        EXPECT_EQ(noiseAfter(seed), top) << seed;
    for (const float seed : {-1e30f, -infinity})
        EXPECT_EQ(noiseAfter(seed), bottom) << seed;
}

TEST(FilteredNoiseSynth, NoiseOffIsSilence) {
    FilteredNoiseSynth synth(hop, bands, 1, 1, 0, -5.0f, false, 42.0f);
    for (float v : run(synth, std::vector<float>(bands, 100.0f), 5))
        ASSERT_EQ(v, 0.0f);
}

TEST(FilteredNoiseSynth, AClosedGateSilencesTheBlockButKeepsItsFrame) {
    const std::vector<float> magnitudes(bands, 2.0f);
    FilteredNoiseSynth gated(hop, bands, 1, 1, 0, -5.0f, true, 42.0f), open(hop, bands, 1, 1, 0, -5.0f, true, 42.0f);
    for (float v : run(gated, magnitudes, 1, 0))
        ASSERT_EQ(v, 0.0f);
    run(open, magnitudes, 1, 1);
    EXPECT_EQ(run(gated, magnitudes, 1, 1), run(open, magnitudes, 1, 1));
}

TEST(FilteredNoiseSynth, AResetDropsEarlierFrames) {
    // With no extra frames the output starts inside the current frame's rise: after a reset, the block
    // must equal what a synthesiser whose earlier frame was silent gives for the same noise.
    const std::vector<float> loud(bands, 4.0f);
    FilteredNoiseSynth reset(hop, bands, 1, 0, 0, -5.0f, true, 42.0f),
        silentBefore(hop, bands, 1, 0, 0, -5.0f, true, 42.0f);
    run(reset, loud, 1);
    reset.reset();
    run(silentBefore, std::vector<float>(bands, -1000.0f), 1);  // the same draw, an almost zero filter
    const auto afterReset = run(reset, loud, 1);
    const auto afterSilence = run(silentBefore, loud, 1);
    for (int n = 0; n < hop; ++n)
        ASSERT_NEAR(afterReset[n], afterSilence[n], 1e-6) << n;
}

TEST(FilteredNoiseSynth, ABlockAllocatesNothing) {
    FilteredNoiseSynth synth(hop, bands, 1, 1, 0, -5.0f, true, 42.0f);
    const std::vector<float> magnitudes(bands, 1.0f);
    synth.process(magnitudes.data(), 1);
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  for (int i = 0; i < 20; ++i)
                      synth.process(magnitudes.data(), 1);
              }),
              0u);
}

}  // namespace filtered_noise_synth_test
