// The F0 input resampler: what it consumes, keeps and delays at the ratios the pitch network meets.
#include "kestrane/signal/F0InputResampler.hpp"

#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

using kestrane::signal::F0InputResampler;

// Checks the resampler's bookkeeping and its sound: how many inputs a call consumes, what history
// it keeps, which arguments it refuses and how late its output is. The ratio is input rate over
// output rate, so producing n outputs uses up the whole part of n × ratio inputs. The caller must
// advance its input by that count, not by the block length, while the kept history joins one call
// to the next. Buffers are sized by configure and grow when a call needs more.
TEST(F0InputResampler, ConsumesTheWholeInputsOfTheRatioAndKeepsTheLastThirtyTwo) {
    F0InputResampler resampler;
    resampler.configure(256, 1);
    std::vector<float> input(256);
    std::iota(input.begin(), input.end(), 0.0f);
    std::vector<float> output(128);
    EXPECT_EQ(resampler.process(input.data(), output.data(), 2.0f, 128), 128);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(resampler.history(0)[i], 224.0f + i);
    EXPECT_EQ(resampler.capacity(), 256);

    // A longer block than configured grows the buffers once.
    std::vector<float> longer(1000, 0.0f), out(500);
    EXPECT_EQ(resampler.process(longer.data(), out.data(), 2.0f, 500), 500);
    EXPECT_EQ(resampler.capacity(), 1000);
}

TEST(F0InputResampler, RefusesNonPositiveRatiosAndOtherChannelCounts) {
    F0InputResampler resampler;
    resampler.configure(64, 1);
    std::vector<float> input(64, 1.0f), output(16, 42.0f);
    // NaN compares false with every number, so a plain ratio <= 0 test would let it through. The
    // 42s show that a refused call leaves the output untouched.
    for (const float ratio : {0.0f, -1.0f, std::nanf("")}) {
        EXPECT_EQ(resampler.process(input.data(), output.data(), ratio, 16), 0);
        for (const float v : output)
            EXPECT_EQ(v, 42.0f);
    }
    // The unsupported channel count shows up as −1 from process, distinct from the 0 for a bad
    // ratio.
    resampler.configure(64, 3);
    EXPECT_EQ(resampler.process(input.data(), output.data(), 1.0f, 16), -1);
}

TEST(F0InputResampler, AConstantStaysConstantAndASilentChannelSilent) {
    F0InputResampler mono;
    mono.configure(512, 1);
    std::vector<float> ones(512, 1.0f), out(256);
    mono.process(ones.data(), out.data(), 2.0f, 256);
    // The second call overwrites the first one's output and has ones in its history, so the
    // start-up from an empty history is not judged.
    mono.process(ones.data(), out.data(), 2.0f, 256);
    for (const float v : out)
        EXPECT_NEAR(v, 1.0f, 0.001f);

    F0InputResampler stereo;
    stereo.configure(512, 2);
    std::vector<float> interleaved(1024, 0.0f), pairs(2 * 300);
    for (int i = 0; i < 512; ++i)
        interleaved[2 * i] = std::sin(0.05f * i);
    // 300 × 1.6 = 480 inputs per channel, within the 512 supplied. The zeros are compared exactly,
    // so the slightest leak from the other channel fails.
    EXPECT_EQ(stereo.process(interleaved.data(), pairs.data(), 1.6f, 300), 300);
    for (int t = 0; t < 300; ++t)
        EXPECT_EQ(pairs[2 * t + 1], 0.0f) << t;
}

// Every rate the network meets, streamed in 256-sample blocks: a 300 Hz tone comes out at 24 kHz as the
// same tone, each output t of a block standing for input t × ratio − 9 of that block.
TEST(F0InputResampler, EveryRateGivesTheToneBackNineInputSamplesLate) {
    struct Case {
        int rate;
        int consumedPerBlock;
    };
    const Case cases[] = {{8000, 256},  {11025, 255}, {16000, 256}, {22050, 255},
                          {32000, 256}, {44100, 255}, {48000, 256}, {96000, 256}};
    for (const Case& c : cases) {
        const float ratio = static_cast<float>(c.rate) / 24000.0f;
        // Both steps round down. At 44100 Hz the ratio is 1.8375: 256 / 1.8375 gives 139 outputs,
        // and 139 × 1.8375 = 255.4 gives 255 inputs consumed.
        const int outputs = static_cast<int>(256.0f / ratio);
        const int consumed = static_cast<int>(static_cast<float>(outputs) * ratio);
        EXPECT_EQ(consumed, c.consumedPerBlock) << c.rate;
        F0InputResampler resampler;
        resampler.configure(256, 1);
        const auto toneAt = [&](double inputPosition) {
            return 0.5 * std::sin(2.0 * std::numbers::pi * 300.0 * inputPosition / c.rate);
        };
        std::vector<float> block(256), out(outputs);
        double largest = 0.0;
        long start = 0;
        for (int b = 0; b < 40; ++b) {
            for (int i = 0; i < 256; ++i)
                block[i] = static_cast<float>(toneAt(static_cast<double>(start + i)));
            resampler.process(block.data(), out.data(), ratio, outputs);
            // The first two blocks are skipped so that the tone's onset does not count as error.
            if (b >= 2) {
                for (int t = 0; t < outputs; ++t) {
                    // At 48 kHz, output 10 stands for input 10 × 2 − 9 = 11 of the block, and
                    // output 0 for input −9, which comes from the kept history.
                    const double expected =
                        toneAt(start + t * static_cast<double>(ratio) - F0InputResampler::latencySamples);
                    largest = std::max(largest, std::abs(out[t] - expected));
                }
            }
            // When 255 are consumed, the block's last sample is supplied again as the first of the
            // next. Advancing by 256 would skip a sample at each join and break the tone's phase.
            start += consumed;
        }
        EXPECT_LT(largest, 0.002) << c.rate << " Hz";
    }
}

TEST(F0InputResampler, OneChannelWithinItsCapacityAllocatesNothing) {
    F0InputResampler resampler;
    resampler.configure(512, 1);
    // 278 × 1.8375 = 510.8, so 510 inputs are needed and the configured 512 suffice without
    // growing.
    std::vector<float> input(512, 0.25f), output(278);
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  for (int i = 0; i < 10; ++i)
                      resampler.process(input.data(), output.data(), 44100.0f / 24000.0f, 278);
              }),
              0u);
}
