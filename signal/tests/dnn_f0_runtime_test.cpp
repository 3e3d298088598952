// The neural pitch runtime end to end on the built-in weights (untrained unless the build embeds a
// trained file, so accuracy is not asserted), its decoding, its delay and its refusals.
#include "kestrane/signal/DnnF0Runtime.hpp"

#include "kestrane/signal/DnnF0LayerWeights.hpp"

#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include "PulseTrain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using kestrane::signal::DnnF0Runtime;

namespace dnn_f0_runtime_test {

// The built-in blob with enc_out2 stored one output wider than the network reads.
std::vector<std::byte> weightsWithAMisfit() {
    kestrane::signal::DnnF0LayerBlobWriter writer;
    // The 2 announces the two tensors that follow, weights and biases. The weights hold 1·120·3 =
    // 360 values, and the last dimension is the number of outputs.
    writer.addLayer("enc_out2", 2);
    writer.addTensor({1, 120, 3}, std::vector<float>(360, 0.1f));
    writer.addTensor({3}, {0.0f, 0.0f, 0.0f});
    return writer.bytes();
}

// An f0 of 0 means no pitch, either because no frame has been analysed yet or because the decoded
// value is out of range.
struct Estimate {
    float f0 = 0.0f;
    float confidence = 0.0f;
};

// Makes one Run call and checks that it reports success, so the tests below need not. The default
// centsOutput of 0 asks for Hz.
Estimate run(DnnF0Runtime& runtime, const float* samples, int count, int centsOutput = 0) {
    Estimate e;
    EXPECT_EQ(runtime.Run(samples, count, e.f0, e.confidence, centsOutput), 1);
    return e;
}

TEST(DnnF0Runtime, TheTwoOutputsDecodeToPitchAndConfidence) {
    // Cents count from 440 Hz and are linear in the network output, about 2625.307 per unit around
    // -1054.665. For an output of 1 that is 1570.642 cents, and 440·2^(1570.642/1200) = 1090.09
    // Hz.
    const std::tuple<float, float, float> pitches[] = {
        {-1.0f, 52.51713f, -3679.972f}, {0.0f, 239.26613f, -1054.6648f}, {1.0f, 1090.0875f, 1570.6423f}};
    for (const auto& [code, hz, cents] : pitches) {
        EXPECT_NEAR(DnnF0Runtime::decodeF0(code, 0), hz, hz * 1e-6f) << code;
        EXPECT_NEAR(DnnF0Runtime::decodeF0(code, 1), cents, 1e-3f) << code;
    }
    // An output of -8 gives about -22057 cents, below the limit. An output of 1e6 gives some 2.6e9
    // cents, whose power of two overflows.
    EXPECT_EQ(DnnF0Runtime::decodeF0(-8.0f, 0), 0.0f) << "below -10000 cents is no pitch";
    EXPECT_EQ(DnnF0Runtime::decodeF0(1e6f, 0), 0.0f) << "nor is a pitch beyond any float";
    // Confidence falls as the output grows: 1 at 0, and 0 from 0.04 on. It is held at zero below
    // but not capped at 1 above.
    EXPECT_EQ(DnnF0Runtime::decodeConfidence(0.0f), 1.0f);
    EXPECT_EQ(DnnF0Runtime::decodeConfidence(0.04f), 0.0f);
    EXPECT_EQ(DnnF0Runtime::decodeConfidence(0.5f), 0.0f);
    EXPECT_GT(DnnF0Runtime::decodeConfidence(-0.02f), 1.0f);
}

TEST(DnnF0Runtime, TheDelayFollowsTheInputRate) {
    // The delay is 45 ms, 1080 samples at 24 kHz, scaled to the input rate. At 44100 Hz that is
    // 1984.5, reported as 1984. At 8000 Hz the proportion would be 360, but 400 is expected.
    const std::pair<int, int> cases[] = {{24000, 1080}, {48000, 2160}, {44100, 1984}, {16000, 720}, {8000, 400}};
    for (const auto& [rate, latency] : cases) {
        DnnF0Runtime runtime;
        ASSERT_EQ(runtime.Configure(rate, 256, 256, ""), 0) << rate;
        EXPECT_EQ(runtime.GetLatencySamples(), latency) << rate;
    }
}

TEST(DnnF0Runtime, FramesStartAfterTenTwentyFourSamplesAndRepeatUntilTheNext) {
    DnnF0Runtime runtime;
    ASSERT_EQ(runtime.Configure(24000, 1023, 1023, ""), 0);
    EXPECT_TRUE(runtime.warnings().empty());
    const auto voice = steadyPulseTrain(24000, 24000, 150.0);
    // One sample short of the first 1024-sample frame, so both results are still zero.
    const Estimate before = run(runtime, voice.data(), 1023);
    EXPECT_EQ(before.f0, 0.0f);
    EXPECT_EQ(before.confidence, 0.0f);
    const Estimate first = run(runtime, voice.data() + 1023, 1);
    EXPECT_NE(first.f0, 0.0f) << "the first frame was analysed";
    // Frames are 120 samples apart. These 119 bring the total to 1143, one short of the second
    // frame at 1144, so the first estimate must be repeated exactly.
    const Estimate idle = run(runtime, voice.data() + 1024, 119);
    EXPECT_EQ(idle.f0, first.f0);
    EXPECT_EQ(idle.confidence, first.confidence);
}

TEST(DnnF0Runtime, RunsEndToEndOnPulseTrainsAndSpeechAtEveryRate) {
    const auto speech = kestrane::testing::spokenPhrase("the network listens to this voice", 48000, 0.2, 0.2);
    for (const int rate : {8000, 16000, 24000, 44100, 48000}) {
        DnnF0Runtime runtime;
        ASSERT_EQ(runtime.Configure(rate, 256, 256, ""), 0);
        // The frequency function runs from 80 to 799 Hz and starts over, so a wide range of
        // pitches reaches the network.
        std::vector<float> input = pulseTrain(rate, rate, [](int i) { return 80.0 + i % 720; });
        // The phrase is made at 48 kHz, so it is appended just for that rate.
        if (rate == 48000)
            input.insert(input.end(), speech.begin(), speech.end());
        int frames = 0;
        for (std::size_t at = 0; at + 256 <= input.size(); at += 256) {
            const Estimate e = run(runtime, input.data() + at, 256);
            ASSERT_TRUE(std::isfinite(e.f0) && std::isfinite(e.confidence)) << rate << " at " << at;
            // There is no upper check, because the decoded confidence can exceed 1.
            EXPECT_GE(e.confidence, 0.0f);
            if (e.f0 != 0.0f) {
                ++frames;
                // The limits are the pitches decoded from outputs -1 and 1, 52.517 and 1090.0875
                // Hz, with a little room for rounding.
                EXPECT_GE(e.f0, 52.5f);
                EXPECT_LE(e.f0, 1090.1f);
            }
        }
        EXPECT_GT(frames, 0) << rate;
    }
}

TEST(DnnF0Runtime, AModelPathAndMisfittingWeightsAreRefusedAndTheRunningNetworkStays) {
    DnnF0Runtime runtime;
    // The runtime has no network yet, so a refusal must leave it unconfigured. The later refusal
    // meets a running network instead, which has to survive.
    EXPECT_EQ(runtime.Configure(48000, 256, 256, "voice/f0.model"), DnnF0Runtime::modelFileGiven);
    EXPECT_FALSE(runtime.isConfigured());
    EXPECT_EQ(runtime.Configure(0, 256, 256, ""), DnnF0Runtime::outOfBounds);

    ASSERT_EQ(runtime.Configure(24000, 256, 256, ""), 0);
    const auto voice = steadyPulseTrain(4096, 24000, 200.0);
    const Estimate working = run(runtime, voice.data(), 2048);
    const auto misfit = weightsWithAMisfit();
    // The refused call asks for 48 kHz on purpose: had any of it been applied, the latency below
    // would read 2160 instead of 1080.
    EXPECT_EQ(runtime.Configure(48000, 256, 256, "", misfit), DnnF0Runtime::weightsRefused);
    EXPECT_NE(runtime.error().find("wrong size for layer enc_out2"), std::string::npos) << runtime.error();
    EXPECT_TRUE(runtime.isConfigured());
    EXPECT_EQ(runtime.GetLatencySamples(), 1080) << "still the 24 kHz network";
    // 120 samples are one frame step at 24 kHz, so the surviving network has to analyse another
    // frame.
    const Estimate after = run(runtime, voice.data() + 2048, 120);
    EXPECT_TRUE(std::isfinite(after.f0));
    EXPECT_NE(working.f0, 0.0f);
}

TEST(DnnF0Runtime, NonFiniteInputIsForgottenAndLongBlocksAreTakenInPieces) {
    DnnF0Runtime runtime;
    ASSERT_EQ(runtime.Configure(48000, 256, 256, ""), 0);
    // Just the first 256 values are passed on, and the infinity at 100 and the 1e30 at 200 lie
    // within them.
    std::vector<float> poison(4800, std::numeric_limits<float>::quiet_NaN());
    poison[100] = std::numeric_limits<float>::infinity();
    poison[200] = 1e30f;
    run(runtime, poison.data(), 256);
    const auto voice = steadyPulseTrain(48000, 48000, 180.0);
    // A NaN kept in any filter or history would spread into this later result, so a finite
    // estimate shows that the bad block left nothing behind.
    const Estimate longBlock = run(runtime, voice.data(), 48000);  // far beyond the configured 256
    EXPECT_TRUE(std::isfinite(longBlock.f0));
    EXPECT_TRUE(std::isfinite(longBlock.confidence));
}

TEST(DnnF0Runtime, RunAllocatesNothing) {
    DnnF0Runtime runtime;
    // Configure and the test signal come before the count starts, since both may allocate. The
    // success check inside run is counted along with Run itself.
    ASSERT_EQ(runtime.Configure(44100, 512, 512, ""), 0);
    const auto voice = steadyPulseTrain(44100, 44100, 120.0);
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  for (std::size_t at = 0; at + 512 <= voice.size(); at += 512)
                      run(runtime, voice.data() + at, 512);
              }),
              0u);
}

}  // namespace dnn_f0_runtime_test
