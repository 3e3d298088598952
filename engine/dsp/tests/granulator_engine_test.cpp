#include "kestrane/dsp/GranulatorEngine.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace kestrane::dsp;

namespace granulator_engine_test {

constexpr float kSampleRate = 44100.0f;
constexpr std::size_t kCapacity = 32;

std::vector<float> noise(std::size_t count, unsigned seed, float amplitude) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> out(count);
    for (float& v : out)
        v = uniform(random);
    return out;
}

std::vector<float> runMono(GranulatorEngine& engine, const std::vector<float>& input, const GrainParameters& settings,
                           std::size_t block = kCapacity) {
    std::vector<float> output(input.size());
    for (std::size_t start = 0; start < input.size(); start += block)
        engine.processMono(input.data() + start, output.data() + start, std::min(block, input.size() - start),
                           settings);
    return output;
}

GrainParameters wetOnly(int grains) {
    GrainParameters settings;
    settings.grainCount = grains;
    settings.mix = 1.0f;
    return settings;
}

// Lengths of the runs of sounding (non-silent) and silent samples, in order, starting with silence.
std::vector<std::size_t> runLengths(const std::vector<float>& signal, std::size_t from) {
    std::vector<std::size_t> runs;
    bool sounding = false;
    std::size_t length = 0;
    for (std::size_t i = from; i < signal.size(); ++i) {
        const bool now = std::fabs(signal[i]) > 1e-4f;
        if (now != sounding) {
            runs.push_back(length);
            length = 0;
            sounding = now;
        }
        ++length;
    }
    runs.push_back(length);
    return runs;
}

TEST(GranulatorEngine, WithoutGrainsOnlyTheDryPartRemains) {
    GranulatorEngine engine(kCapacity, kSampleRate, 1);
    GrainParameters settings;
    settings.grainCount = 0;
    settings.mix = 0.3f;
    settings.inputGain = 0.8f;
    const auto input = noise(10000, 1, 0.9f);
    const auto output = runMono(engine, input, settings);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_FLOAT_EQ(output[i], input[i] * 0.7f * 0.8f);
}

TEST(GranulatorEngine, NoMixPassesTheGainedInput) {
    GranulatorEngine engine(kCapacity, kSampleRate, 2);
    GrainParameters settings = wetOnly(20);
    settings.mix = 0.0f;
    settings.inputGain = 0.5f;
    const auto input = noise(20000, 2, 0.9f);
    const auto output = runMono(engine, input, settings);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_FLOAT_EQ(output[i], input[i] * 0.5f);
}

TEST(GranulatorEngine, GrainsSoundForTheirLengthAfterTheirDelay) {
    // Drawing off: every grain takes the top of each range. Size 25 + 65 gives 5·100^0.45 ms; delay
    // 6 + 12 gives 2000^(18·44100/2e6) ms.
    GranulatorEngine engine(kCapacity, kSampleRate, 3);
    GrainParameters settings = wetOnly(1);
    settings.randomise = false;
    const double grainMs = 5.0 * std::pow(100.0, 0.45);
    const double delayMs = std::pow(2000.0, 18.0 * kSampleRate / 2.0e6);
    const auto output = runMono(engine, std::vector<float>(3 * 44100, 0.5f), settings);

    const auto runs = runLengths(output, 0);
    ASSERT_GT(runs.size(), 10u);
    for (std::size_t i = 1; i + 1 < runs.size(); i += 2) {
        EXPECT_NEAR(runs[i] / 44.1, grainMs, 1.0) << "grain " << i / 2;
        EXPECT_NEAR(runs[i + 1] / 44.1, delayMs, 1.0) << "gap after grain " << i / 2;
    }
    // Amplitude 0.2 + 0.5, half of it on each side: a full-gain hold of 0.5 · 0.7 · 0.5.
    EXPECT_NEAR(*std::max_element(output.begin(), output.end()), 0.175f, 1e-4f);
}

TEST(GranulatorEngine, ReleasedGrainFinishesAndFallsSilent) {
    GranulatorEngine engine(kCapacity, kSampleRate, 4);
    GrainParameters settings = wetOnly(1);
    settings.randomise = false;
    const std::vector<float> dc(kCapacity, 0.5f);
    std::vector<float> out(kCapacity);
    // Run until the grain has just started sounding.
    int guard = 0;
    do {
        engine.processMono(dc.data(), out.data(), kCapacity, settings);
    } while (std::fabs(out.back()) < 1e-3f && ++guard < 1000);
    ASSERT_LT(guard, 1000);

    settings.grainCount = 0;
    std::vector<float> tail;
    for (int i = 0; i < 400; ++i) {
        engine.processMono(dc.data(), out.data(), kCapacity, settings);
        tail.insert(tail.end(), out.begin(), out.end());
    }
    const auto runs = runLengths(tail, 0);
    ASSERT_EQ(runs.size(), 3u) << "the grain must finish, then stay silent";
    EXPECT_EQ(runs[0], 0u);
    EXPECT_GT(runs[1], 1000u);  // most of a 1748-sample grain was still to come
    EXPECT_GT(runs[2], 10000u);
}

TEST(GranulatorEngine, SeededRunsRepeatAndSeedsDiffer) {
    GrainParameters settings = wetOnly(12);
    settings.pitchSpread = 0.8f;
    settings.pitchCentre = 0.5f;
    settings.glide = true;
    settings.panSpread = 0.6f;
    const auto input = noise(3 * 44100, 5, 0.6f);
    auto a = std::make_unique<GranulatorEngine>(kCapacity, kSampleRate, 77);
    auto b = std::make_unique<GranulatorEngine>(kCapacity, kSampleRate, 77);
    auto c = std::make_unique<GranulatorEngine>(kCapacity, kSampleRate, 78);
    const auto outA = runMono(*a, input, settings);
    EXPECT_EQ(outA, runMono(*b, input, settings));
    EXPECT_NE(outA, runMono(*c, input, settings));
}

TEST(GranulatorEngine, OutputStaysBoundedAcrossTheHistoryWrap) {
    struct Case {
        bool glide;
        float pitchCentre, pitchSpread, sizeBase, sizeRandom;
    };
    for (const Case& c : {Case{false, 0.0f, 0.0f, 25.0f, 65.0f}, Case{true, 1.0f, 0.0f, 100.0f, 100.0f},
                          Case{true, 0.0f, 1.0f, 5.0f, 500.0f}, Case{true, 0.5f, 1.0f, 500.0f, 500.0f}}) {
        GranulatorEngine engine(kCapacity, kSampleRate, 6);
        GrainParameters settings = wetOnly(20);
        settings.mix = 0.7f;
        settings.glide = c.glide;
        settings.pitchCentre = c.pitchCentre;
        settings.pitchSpread = c.pitchSpread;
        settings.sizeBase = c.sizeBase;
        settings.sizeRandom = c.sizeRandom;
        settings.amplitudeBase = 1.0f;
        const auto input = noise(12 * 44100, 7, 1.0f);  // more than twice the five-second history
        const auto left = runMono(engine, input, settings, 256);
        for (std::size_t i = 0; i < input.size(); ++i) {
            ASSERT_TRUE(std::isfinite(left[i]));
            ASSERT_LE(std::fabs(left[i]), std::fabs(input[i]) * 0.3f + 0.7f + 1e-6f) << "sample " << i;
        }
        EXPECT_GT(kestrane::dsp::testing::rms(left.data(), left.size()), 0.05);
    }
}

TEST(GranulatorEngine, PanPlacesGrainsBetweenTheOutputs) {
    struct Case {
        float pan;
        double leftShare;
    };
    for (const Case& c : {Case{1.0f, 0.0}, Case{0.0f, 0.5}, Case{-1.0f, 1.0}}) {
        GranulatorEngine engine(kCapacity, kSampleRate, 8);
        GrainParameters settings = wetOnly(6);
        settings.pan = c.pan;
        const auto input = noise(2 * 44096, 9, 0.5f);  // whole blocks
        std::vector<float> left(input.size()), right(input.size());
        for (std::size_t start = 0; start < input.size(); start += kCapacity)
            engine.processStereo(input.data() + start, input.data() + start, left.data() + start, right.data() + start,
                                 kCapacity, settings);
        const double l = kestrane::dsp::testing::rms(left.data(), left.size());
        const double r = kestrane::dsp::testing::rms(right.data(), right.size());
        ASSERT_GT(l + r, 0.0);
        EXPECT_NEAR(l / (l + r), c.leftShare, 1e-6) << "pan " << c.pan;
    }
    // Mono carries only the first side: fully panned to the second, the grains are not heard.
    GranulatorEngine engine(kCapacity, kSampleRate, 10);
    GrainParameters settings = wetOnly(6);
    settings.pan = 1.0f;
    const auto mono = runMono(engine, noise(44100, 11, 0.5f), settings);
    EXPECT_EQ(kestrane::dsp::testing::rms(mono.data(), mono.size()), 0.0);
}

}  // namespace granulator_engine_test
