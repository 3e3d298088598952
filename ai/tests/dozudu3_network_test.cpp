// A third-generation network on the generated voices: what each version builds, what a block gives, how
// the vocoder's frame turns into sound, and what the user's parameters reach.
#include "kestrane/ai/dozudu3/DoZudu3Network.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace dozudu3_network_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;

// Loads each voice once and keeps it until the program ends, so the tests share one context per
// name. The map holds pointers, so a returned reference stays valid as more voices are added.
KsAiDoZudu3Context& voice(const std::string& name) {
    static std::map<std::string, std::unique_ptr<KsAiDoZudu3Context>> voices;
    auto& slot = voices[name];
    if (!slot) {
        kestrane::ai::testing::useTestModelKeys();
        DoZudu3NodeSettings settings;
        settings.sampleRate = 32000;
        settings.modelPath = fixture("dozudu3");
        settings.modelDescriptor = name;
        slot = std::make_unique<KsAiDoZudu3Context>(settings);
    }
    return *slot;
}

// The load report is dropped here; the tests judge a network by its sizes and its sound.
std::unique_ptr<DoZudu3Network> network(const std::string& name) {
    layers::LoadReport report;
    return std::make_unique<DoZudu3Network>(voice(name), report);
}

// A block's input: a moving mel frame and MFCC frame, a gliding F0.
struct Feed {
    // The sizes of a mel and an MFCC frame for a voice with a 32000 Hz input.
    std::vector<float> mel = std::vector<float>(100, -60.0f);
    std::vector<float> mfcc = std::vector<float>(128, 0.0f);
    DoZudu3BlockInput input;

    // Refills the buffers for one block and returns the shared input, which points into this Feed,
    // so it is good until the next call and no longer than the Feed. Speaker, timbre scaling and
    // the MFCC values from 30 on are not reset: whatever a test writes there stays for later
    // blocks.
    DoZudu3BlockInput& at(int block) {
        for (std::size_t i = 0; i < mel.size(); ++i) {
            mel[i] = -60.0f + 20.0f * std::sin(0.3f * static_cast<float>(block) + 0.1f * static_cast<float>(i));
        }
        for (std::size_t i = 0; i < 30; ++i) {
            mfcc[i] = std::cos(0.2f * static_cast<float>(block * (i + 1)));
        }
        input.mel = mel.data();
        input.mfcc = mfcc.data();
        input.f0 = -1.0f + 0.2f * std::sin(0.1f * static_cast<float>(block));
        input.loudness = -30.0f;
        return input;
    }
};

// Starts a new Feed each time, so two calls with the same arguments hear the same input and any
// difference in sound comes from the networks. The network keeps its state, so its accessors
// afterwards show the last block.
std::vector<float> run(DoZudu3Network& net, int blocks, int speaker = 0, float timbre = 0.0f) {
    Feed feed;
    std::vector<float> out;
    std::vector<float> samples(160);
    for (int b = 0; b < blocks; ++b) {
        DoZudu3BlockInput& input = feed.at(b);
        input.speaker = speaker;
        input.timbreScaling = timbre;
        net.runBlock(input, samples.data());
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

const char* const servedVersions[] = {"dozudu3_v0_32", "dozudu3_v1_32", "dozudu3_v2_32", "dozudu3_v3_32",
                                      "dozudu3_v4_32"};

TEST(DoZudu3Network, EveryVersionIsSilentForSixBlocksThenBoundedAndRepeatable) {
    for (const char* name : servedVersions) {
        SCOPED_TRACE(name);
        // Two separate networks, because a second run on the same one would start from the state
        // the first had left.
        auto first = network(name), second = network(name);
        const std::vector<float> a = run(*first, 24), b = run(*second, 24);
        EXPECT_EQ(a, b);  // the same seeds draw the same coefficients
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_TRUE(std::isfinite(a[i]));
            ASSERT_LE(std::fabs(a[i]), 1.0f);
            if (i < 6 * 160) {
                ASSERT_EQ(a[i], 0.0f) << i;
            }
        }
        double energy = 0.0;
        // Block 10 is the first after the fade-in of blocks 6 to 9, so the energy is measured on
        // sound at full scale.
        for (std::size_t i = 10 * 160; i < a.size(); ++i) {
            energy += a[i] * a[i];
        }
        EXPECT_GT(energy, 0.0);
    }
}

TEST(DoZudu3Network, ConditioningSizesFollowTheVersion) {
    // The sums keep the parts apart. The 24 is the speaker vector, missing from the voice without
    // speakers in the next test, and the 21 are the pitch values.
    EXPECT_EQ(network("dozudu3_v0_32")->conditioningSize(), 80 + 24 + 21 + 5);
    EXPECT_EQ(network("dozudu3_v1_32")->conditioningSize(), 80 + 24 + 21 + 2);
    EXPECT_EQ(network("dozudu3_v3_32")->conditioningSize(), 80 + 24 + 21 + 2);
    EXPECT_EQ(network("dozudu3_v4_32")->conditioningSize(), 8 + 21 + 1);
    EXPECT_EQ(network("dozudu3_v3_32")->prenetInput().size(), 256u);
    EXPECT_EQ(network("dozudu3_v1_32")->prenetInput().size(), 50u);
}

// Without speakers there is no embedding: the envelope net hears the prenet and the 21 pitch values only,
// and any speaker id is the voice's one.
TEST(DoZudu3Network, AVoiceWithoutSpeakersHasNoSpeakerVector) {
    auto net = network("no_speakers");
    EXPECT_EQ(net->conditioningSize(), 80 + 21 + 2);
    const std::vector<float> a = run(*net, 14, 0), b = run(*network("no_speakers"), 14, 5);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float v) { return std::isfinite(v) && std::fabs(v) <= 1.0f; }));
}

TEST(DoZudu3Network, TheRecurrentEncoderRunsOnEveryFourthBlock) {
    for (const char* name : {"dozudu3_v3_32", "dozudu3_v4_32"}) {
        SCOPED_TRACE(name);
        auto net = network(name);
        Feed feed;
        std::vector<float> samples(160), last;
        for (int b = 0; b < 12; ++b) {
            net->runBlock(feed.at(b), samples.data());
            const bool changed = net->encoderOutput() != last;
            // The feed moves on every block, so an unchanged output means the encoder did not run
            // and its last result was held. The empty start value makes block 0 count as a change;
            // 4 and 8 follow.
            EXPECT_EQ(changed, b % 4 == 0) << b;
            last = net->encoderOutput();
        }
    }
}

TEST(DoZudu3Network, VersionFourScalesItsEncodingToAnAbsoluteSumOfTen) {
    auto net = network("dozudu3_v4_32");
    // One block is enough, since the encoder already runs on the first.
    run(*net, 1);
    double sum = 0.0;
    for (const float v : net->encoderOutput()) {
        sum += std::fabs(v);
    }
    EXPECT_NEAR(sum, 10.0, 1e-3);
}

TEST(DoZudu3Network, ASpeakerOutsideTheVoiceIsClampedToIt) {
    for (const char* name : {"dozudu3_v1_32", "dozudu3_v4_32"}) {
        SCOPED_TRACE(name);
        // The voice's ids end at 2, so 7 is served as 2 and -4 as 0. Fourteen blocks are needed
        // because the first six are silent for any speaker.
        EXPECT_EQ(run(*network(name), 14, 7), run(*network(name), 14, 2));
        EXPECT_EQ(run(*network(name), 14, -4), run(*network(name), 14, 0));
        // Guards the two checks above: a network that ignored the speaker would pass them as well.
        EXPECT_NE(run(*network(name), 14, 1), run(*network(name), 14, 0));
    }
}

TEST(DoZudu3Network, TheTimbreScalingReachesTheConditioningOnly) {
    auto plain = network("dozudu3_v4_32"), scaled = network("dozudu3_v4_32");
    run(*plain, 3, 0, 0.0f);
    run(*scaled, 3, 0, 0.5f);
    const std::vector<float>& a = plain->conditioning();
    const std::vector<float>& b = scaled->conditioning();
    ASSERT_EQ(a.size(), 30u);
    EXPECT_EQ(a[29], 0.0f);  // the flag: 2^(0.5 · 4 / 12) is far from 1
    EXPECT_EQ(b[29], 1.0f);
    // The last two entries belong to the timbre scaling: 28 holds the value as given and 29 the
    // flag. The factor here is 2^(1/6), about 1.12. The 28 entries before them must not change.
    EXPECT_FLOAT_EQ(b[28], 0.5f);
    EXPECT_EQ(std::vector<float>(a.begin(), a.begin() + 28), std::vector<float>(b.begin(), b.begin() + 28));
    EXPECT_EQ(plain->vocoder().bands().size(), scaled->vocoder().bands().size());
}

TEST(DoZudu3Network, VersionTwoConditionsOnItsSourceFilterMel) {
    auto net = network("dozudu3_v2_32");
    EXPECT_EQ(net->conditioningSize(), 151);
    EXPECT_EQ(net->prenetInput().size(), 52u);
    run(*net, 3);
    const std::vector<float>& c = net->conditioning();
    EXPECT_EQ(c[100], 0.0f);
    for (const float v : c) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(DoZudu3Network, NonFiniteInputLeavesTheOutputBoundedAndPasses) {
    for (const char* name : servedVersions) {
        SCOPED_TRACE(name);
        auto net = network(name);
        Feed feed;
        std::vector<float> samples(160);
        for (int b = 0; b < 40; ++b) {
            DoZudu3BlockInput& input = feed.at(b);
            // The bad blocks begin after the fade-in, even ones with infinity and odd ones with
            // NaN. Mel, F0 and loudness recover at block 16, but Feed::at does not reset the
            // timbre scaling or the MFCC values from 30 on, so those stay NaN to the end.
            if (b >= 12 && b < 16) {
                const float bad =
                    b % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
                std::fill(feed.mel.begin(), feed.mel.end(), bad);
                std::fill(feed.mfcc.begin(), feed.mfcc.end(), bad);
                input.f0 = bad;
                input.loudness = bad;
                input.timbreScaling = bad;
            }
            net->runBlock(input, samples.data());
            for (const float s : samples) {
                ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f) << b;
            }
        }
        // The buffer holds block 39, well after the last bad one. Bounded output alone could also
        // be silence, so this asks for sound: a NaN left in the network's state must not mute it
        // for good.
        double late = 0.0;
        for (const float s : samples) {
            late += s * s;
        }
        EXPECT_GT(late, 0.0);
    }
}

TEST(DoZudu3Network, ABlockAllocatesNothing) {
    for (const char* name : servedVersions) {
        auto net = network(name);
        Feed feed;
        std::vector<float> samples(160);
        // The first block is left out of the count; the eleven that follow include two encoder
        // runs, at blocks 4 and 8, the fade-in and a change of speaker on each block.
        net->runBlock(feed.at(0), samples.data());
        std::size_t allocations = 0;
        for (int b = 1; b < 12; ++b) {
            DoZudu3BlockInput& input = feed.at(b);
            input.speaker = b % 3;
            allocations += kestrane::testing::allocationsDuring([&] { net->runBlock(input, samples.data()); });
        }
        EXPECT_EQ(allocations, 0u) << name;
    }
}

// The frame's coefficients through expansion, inverse transform, window and overlap-add, in double
// precision: out[j] = gain · (w[j] z_t[j] + w[N + j] z_{t-1}[N + j]), limited to [-1, 1]; the fade-in
// scales the coefficients of blocks 6 to 9 by 0.2 to 0.8 before they are expanded.
TEST(DoZudu3Network, TheVocodersFrameBecomesSoundAsTheTransformSays) {
    KsAiDoZudu3Context& context = voice("dozudu3_v4_32");
    layers::LoadReport report;
    const int n = 160;
    DoZudu3BandVocoder vocoder(doZudu3BandLayout(4, context.config.net, n), n, 30, 29, context.weights, report);
    std::vector<float> conditioning(30), samples(n);
    const double gain = 400.0;  // the generated coefficients are small: this brings the sound near full scale
    // One sample of the inverse transform, written as the plain sum, for j from 0 to 2n - 1. The
    // expansion keeps the sign and raises the size exponentially: 0 gives 10^-5, and 1 gives 10^(5
    // * 0.2) = 10.
    const auto z = [&](const std::vector<double>& c, double fade, int j) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double x = fade * c[i];
            const double y = (x < 0 ? -1.0 : 1.0) * std::pow(10.0, 5.0 * (1.2 * std::fabs(x) - 1.0));
            sum += y * std::cos(std::numbers::pi / n * (j + n / 2.0 + 0.5) * (i + 0.5));
        }
        return 0.125 * sum;
    };
    // Holds 2n values: the first half weights the current block, the second the tail of the one
    // before. It comes from the synthesis class itself, so this test does not check the window's
    // shape.
    const std::vector<float> w = LumbraMdctSynthesis::kaiserBesselDerivedWindow(n, 5.0);
    std::vector<double> before, now;
    double largest = 0.0;
    for (int b = 0; b < 13; ++b) {
        for (int k = 0; k < 30; ++k) {
            conditioning[k] = std::sin(0.7f * static_cast<float>(b + k));
        }
        vocoder.run(conditioning.data(), conditioning.data(), static_cast<float>(gain), samples.data());
        // Saved before the new coefficients replace it, because each block's sound also needs the
        // previous block's second half.
        before = now;
        now.assign(vocoder.coefficients().begin(), vocoder.coefficients().end());
        // Block 6 gets (6 - 5) * 0.2 = 0.2 and block 9 gets 0.8. The previous block's tail keeps
        // the factor it was expanded with, so its ramp runs one block later.
        const double fade = b < 6    ? 0.0
                            : b < 10 ? (b - 5) * 0.2
                                     : 1.0,
                     previousFade = b < 7    ? 0.0
                                    : b < 11 ? (b - 6) * 0.2
                                             : 1.0;
        for (int j = 0; j < n; ++j) {
            // Silence has to be written out: a fade of 0 would still expand each coefficient to
            // 10^-5 and leave a faint sound.
            const double current = b < 6 ? 0.0 : w[j] * z(now, fade, j);
            const double tail = b < 7 ? 0.0 : w[n + j] * z(before, previousFade, n + j);
            const double expected = std::clamp(gain * (current + tail), -1.0, 1.0);
            ASSERT_NEAR(samples[j], expected, 1e-4) << "block " << b << " sample " << j;
            largest = std::max(largest, std::fabs(expected));
        }
    }
    // Makes sure the comparison meant something: with a tolerance of 1e-4, a sound near zero would
    // match almost anything.
    EXPECT_GT(largest, 0.1);
    EXPECT_NEAR(expandDoZudu3Coefficient(0.0f), 1e-5f, 1e-10f);
    EXPECT_NEAR(expandDoZudu3Coefficient(1.0f), 10.0f, 1e-4f);
    EXPECT_NEAR(expandDoZudu3Coefficient(-1.0f), -10.0f, 1e-4f);
}

}  // namespace dozudu3_network_test
