#include "kestrane/ai/luconv/HarmonicSynth.hpp"
#include "kestrane/ai/luconv/LuConvFeatureNodes.hpp"
#include "kestrane/ai/luconv/LuConvProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kestrane::ai {
namespace {

LuConvSettings voiceSettings(const char* descriptor = "luconv_voice", std::int64_t speaker = 0) {
    testing::useTestModelKeys();
    LuConvSettings settings;
    settings.sampleRate = 48000;
    settings.modelPath = testing::fixture("luconv");
    settings.modelDescriptor = descriptor;
    settings.speakerId = speaker;
    return settings;
}

std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "accepted";
}

// Speech-like input: a 150 Hz tone with a few harmonics, block by block.
std::vector<float> runVoice(LuConvProcessorMonolithic& processor, std::size_t blocks, float level = 0.3f) {
    std::vector<float> output;
    std::vector<float> block(256);
    std::size_t t = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (float& sample : block) {
            const double phase = 2.0 * std::numbers::pi * 150.0 * static_cast<double>(t++) / 48000.0;
            sample = level * static_cast<float>(std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)) / 1.75f;
        }
        const std::size_t produced = processor.process(block.data(), block.size());
        output.insert(output.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(produced));
    }
    return output;
}

TEST(LuConvContext, SizesItsStoresAndSelectsTheSpeakerOfTheSettings) {
    const LuConvContext context(voiceSettings("luconv_voice", 3));
    EXPECT_EQ(context.configScalars.size(), 27u);
    EXPECT_EQ(context.modelConfigScalars.size(), 1u);
    EXPECT_EQ(context.modelConfigScalars[0].get<float>(), 1.0f);
    EXPECT_EQ(context.hopSize(), 240u);
    EXPECT_EQ(context.featureBuffers[9].size(), 512u);
    EXPECT_EQ(context.featureScalars[6].get<std::int32_t>(), 0);
    EXPECT_EQ(context.configScalars[26].get<float>(), 1.17549435e-38f);
    // Speaker 3's statistics, and the model's id for it (the map's row [3, 11]).
    EXPECT_EQ(context.featureBuffers[7][0], 220.0f);
    EXPECT_EQ(context.featureBuffers[7][5], 6.0f);
    EXPECT_EQ(context.configScalars[12].get<std::int64_t>(), 11);
    EXPECT_FLOAT_EQ(context.inputRatio(), 0.5f);

    EXPECT_EQ(failureOf([] { LuConvContext missing(voiceSettings("no_such_voice")); }).rfind(
                  "class kestrane::error::KsFileError: model config file ", 0),
              0u);
    EXPECT_NE(failureOf([] { LuConvContext absent(voiceSettings("luconv_voice", 5)); })
                  .find("speaker params file doesn't contain the speaker id - "),
              std::string::npos);
}

TEST(LuConvNodeFactory, KnowsElevenNodesByExactNameAndRefusesASecondRegistration) {
    LuConvNodeFactory factory;
    EXPECT_EQ(factory.getRegisteredKeys().size(), 11u);
    EXPECT_EQ(factory.getIdByName("stft"), LuConvNodeId::Stft);
    EXPECT_EQ(factory.getIdByName("rolling_f0_dnn"), LuConvNodeId::RollingF0Dnn);
    EXPECT_EQ(failureOf([&] { factory.getIdByName("STFT"); }),
              "class std::out_of_range: getIdByName() => No node with name STFT is registered at the node factory\n");
    EXPECT_EQ(failureOf([&] { factory.registerType<LuConvNodeCalculateStft>(LuConvNodeId::Stft); }),
              "Unable to register a type twice for the same ID 5");
}

TEST(LuConvStrategy, BuildsTheConfiguredChainAndCountsItsRuns) {
    LuConvContext context(voiceSettings());
    LuConvStrategyFromConfig strategy(context);
    EXPECT_GE(strategy.requiredInputSize, 1024u);  // the loudness frame
    EXPECT_EQ(context.featureBuffers[0].size(), strategy.requiredInputSize);
    for (int run = 0; run < 3; ++run) strategy.process(context);
    EXPECT_EQ(context.featureScalars[6].get<std::int32_t>(), 3);
    for (const float sample : context.featureBuffers[6]) EXPECT_TRUE(std::isfinite(sample));
}

TEST(LuConvNetwork, RefusesBindingsTheModelsTensorsCannotHold) {
    const std::pair<const char*, std::string> cases[] = {
        {"luconv_too_long", "the configuration moves 512 elements through tensor 9, which holds only 8"},
        {"luconv_wrong_type", "tensor 4 is missing from the model or does not hold INT32 elements"},
        {"luconv_missing_tensor", "tensor 99 is missing from the model"},
    };
    for (const auto& [descriptor, message] : cases) {
        LuConvContext context(voiceSettings(descriptor));
        EXPECT_NE(failureOf([&] { LuConvStrategyFromConfig strategy(context); }).find(message), std::string::npos)
            << descriptor << ": " << failureOf([&] { LuConvStrategyFromConfig strategy(context); });
    }
}

TEST(LuConvVoice, SoundsBoundedRepeatsItselfUnderOneSeedAndFollowsTheSpeaker) {
    LuConvProcessorMonolithic first(voiceSettings());
    LuConvProcessorMonolithic second(voiceSettings());
    EXPECT_EQ(first.getParameterId("seed"), 26);
    EXPECT_EQ(first.getParameterId("Seed"), -1);
    EXPECT_EQ(first.getParameterId("pitch_shift"), 20);
    first.setParameter(26, 42.0f);
    second.setParameter(26, 42.0f);
    const std::vector<float> a = runVoice(first, 200);
    const std::vector<float> b = runVoice(second, 200);
    ASSERT_GT(a.size(), 40000u);
    EXPECT_EQ(a, b);
    float peak = 0.0f;
    for (const float sample : a) {
        ASSERT_TRUE(std::isfinite(sample));
        peak = std::max(peak, std::abs(sample));
    }
    EXPECT_LT(peak, 4.0f);
    EXPECT_GT(peak, 0.0f);

    first.setParameter(12, 4.9f);
    EXPECT_EQ(first.getContext().featureBuffers[7][0], 110.0f);  // speaker 4
    EXPECT_EQ(first.getContext().configScalars[12].get<std::int64_t>(), 12);
    EXPECT_EQ(first.getParameterDescriptors().size(), 2u);
}

TEST(LuConvVoice, RecoversFromNonFiniteInputWithinASecond) {
    LuConvProcessorMonolithic processor(voiceSettings());
    std::vector<float> block(256, std::numeric_limits<float>::quiet_NaN());
    for (int b = 0; b < 20; ++b) processor.process(block.data(), block.size());
    std::vector<float> later = runVoice(processor, 190 + 200);
    const std::size_t secondOn = 48000;
    ASSERT_GT(later.size(), secondOn + 1000);
    for (std::size_t i = secondOn; i < later.size(); ++i) ASSERT_TRUE(std::isfinite(later[i])) << i;
}

TEST(HarmonicSynth, PlaysItsHarmonicsAtTheRequestedF0) {
    constexpr int rate = 24000;
    constexpr std::size_t block = 240;
    HarmonicSynth synth(30, rate, block);
    std::vector<float> distribution(30, -30.0f);
    distribution[0] = 10.0f;  // one harmonic, then a second: the first and its double
    distribution[1] = 10.0f;
    EXPECT_NEAR(expSigmoid(0.0f), 0.405399f, 1e-6f);
    std::vector<float> signal;
    for (int frame = 0; frame < 201; ++frame) {
        synth.processFrame(187.3f, 1.0f, 2.0f, 0.0f, 0.5f, distribution);
        if (frame > 0) signal.insert(signal.end(), synth.output().begin(), synth.output().end());
    }
    // Peaks of a fine DFT scan near each harmonic.
    for (const double expected : {187.3, 374.6}) {
        double bestFrequency = 0.0, bestPower = 0.0;
        for (double f = expected - 5.0; f <= expected + 5.0; f += 0.05) {
            double re = 0.0, im = 0.0;
            for (std::size_t n = 0; n < signal.size(); ++n) {
                const double phase = 2.0 * std::numbers::pi * f * static_cast<double>(n) / rate;
                re += signal[n] * std::cos(phase);
                im -= signal[n] * std::sin(phase);
            }
            if (re * re + im * im > bestPower) {
                bestPower = re * re + im * im;
                bestFrequency = f;
            }
        }
        EXPECT_NEAR(bestFrequency, expected, 1.0);
    }
    // Gated by the previous frame's value below the threshold.
    synth.processFrame(187.3f, 0.2f, 2.0f, 0.0f, 0.5f, distribution);
    synth.processFrame(187.3f, 1.0f, 2.0f, 0.0f, 0.5f, distribution);
    for (const float sample : synth.output()) EXPECT_EQ(sample, 0.0f);
}

}  // namespace
}  // namespace kestrane::ai
