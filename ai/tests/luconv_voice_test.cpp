#include "kestrane/ai/UntrainedPitchNetwork.hpp"
#include "kestrane/ai/luconv/HarmonicSynth.hpp"
#include "kestrane/ai/luconv/LuConvFeatureNodes.hpp"
#include "kestrane/ai/luconv/LuConvProcessors.hpp"
#include "kestrane/ai/luconv/LuConvRollingF0Nodes.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace kestrane::ai {
namespace luconv_voice_test {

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
// afterBlock runs after each block (a worker catching up).
template <class Processor, class AfterBlock = void (*)()>
std::vector<float> runVoice(
    Processor& processor, std::size_t blocks, float level = 0.3f, AfterBlock afterBlock = [] {}) {
    std::vector<float> output;
    std::vector<float> block(256);
    std::size_t t = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (float& sample : block) {
            const double phase = 2.0 * std::numbers::pi * 150.0 * static_cast<double>(t++) / 48000.0;
            sample = level *
                     static_cast<float>(std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)) /
                     1.75f;
        }
        const std::size_t produced = processor.process(block.data(), block.size());
        output.insert(output.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(produced));
        afterBlock();
    }
    return output;
}

// Finite, not silent, and below 12 dB over full scale.
void expectBoundedSound(const std::vector<float>& output) {
    float peak = 0.0f;
    for (const float sample : output) {
        ASSERT_TRUE(std::isfinite(sample));
        peak = std::max(peak, std::abs(sample));
    }
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 4.0f);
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

    EXPECT_EQ(failureOf([] {
                  LuConvContext missing(voiceSettings("no_such_voice"));
              }).rfind("class kestrane::error::KsFileError: model config file ", 0),
              0u);
    EXPECT_NE(failureOf([] {
                  LuConvContext absent(voiceSettings("luconv_voice", 5));
              }).find("speaker params file doesn't contain the speaker id - "),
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

// "rolling_f0_dnn" on the built-in network's untrained weights: the spectral rolling F0 stands in and follows
// a tone the network would miss, and the voice says so once, naming the build option that embeds trained ones.
TEST(LuConvNodeFactory, TheNetworksRollingF0OnUntrainedWeightsIsTheSpectralOne) {
    EngineLogCapture log;
    LuConvContext context(voiceSettings());
    const LuConvNodeFactory factory;
    const auto node = factory.create(factory.idOf("rolling_f0_dnn"), context);
    const bool trained = pitchNetworkIsTrained();
    EXPECT_EQ(node->name(), trained ? "rolling_f0_dnn" : "rolling_f0");
    EXPECT_EQ(log.countLines("LuConv voice => the built-in pitch network runs on untrained weights",
                             {"KESTRANE_DNN_F0_WEIGHTS", "spectral estimator (rolling_f0) instead"}),
              trained ? 0u : 1u);

    // A tone that goes on hop after hop, as the processor slides the input window.
    const double rate = context.sampleRateInfo().modelInputRate;
    const auto hop = static_cast<std::size_t>(context.configScalars[LuConvContext::hopId].get<std::int32_t>());
    std::vector<float>& window = context.featureBuffers[0];
    window.assign(std::max<std::size_t>(node->getRequiredInputSize(context), window.size()), 0.0f);
    for (const double tone : {110.0, 220.0, 440.0}) {
        for (std::size_t step = 0; step < 40; ++step) {
            for (std::size_t i = 0; i < window.size(); ++i) {
                const double t = static_cast<double>(step * hop + i) / rate;
                window[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * tone * t));
            }
            node->process(context);
        }
        EXPECT_NEAR(context.featureRings[0].newest(), tone, 0.05 * tone) << tone << " Hz";
    }
}

TEST(LuConvStrategy, BuildsTheConfiguredChainAndCountsItsRuns) {
    LuConvContext context(voiceSettings());
    LuConvStrategyFromConfig strategy(context);
    EXPECT_GE(strategy.requiredInputSize, 1024u);  // the loudness frame
    EXPECT_EQ(context.featureBuffers[0].size(), strategy.requiredInputSize);
    for (int run = 0; run < 3; ++run)
        strategy.process(context);
    EXPECT_EQ(context.featureScalars[6].get<std::int32_t>(), 3);
    for (const float sample : context.featureBuffers[6])
        EXPECT_TRUE(std::isfinite(sample));
}

// Every name is checked before any node is built: the network node's missing file is never looked at.
TEST(LuConvStrategy, AnUnknownNodeNameIsTheRefusalWhateverComesBeforeIt) {
    LuConvContext context(voiceSettings("luconv_unknown_node"));
    EXPECT_EQ(failureOf([&] { LuConvStrategyFromConfig strategy(context); }),
              "class std::out_of_range: getIdByName() => No node with name no_such_node is registered at the node "
              "factory\n");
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
    expectBoundedSound(a);

    first.setParameter(12, 4.9f);
    EXPECT_EQ(first.getContext().featureBuffers[7][0], 110.0f);  // speaker 4
    EXPECT_EQ(first.getContext().configScalars[12].get<std::int64_t>(), 12);
    EXPECT_EQ(first.getParameterDescriptors().size(), 2u);
}

TEST(LuConvVoice, RecoversFromNonFiniteInputWithinASecond) {
    LuConvProcessorMonolithic processor(voiceSettings());
    std::vector<float> block(256, std::numeric_limits<float>::quiet_NaN());
    for (int b = 0; b < 20; ++b)
        processor.process(block.data(), block.size());
    std::vector<float> later = runVoice(processor, 190 + 200);
    const std::size_t secondOn = 48000;
    ASSERT_GT(later.size(), secondOn + 1000);
    for (std::size_t i = secondOn; i < later.size(); ++i)
        ASSERT_TRUE(std::isfinite(later[i])) << i;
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
        if (frame > 0)
            signal.insert(signal.end(), synth.output().begin(), synth.output().end());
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
    for (const float sample : synth.output())
        EXPECT_EQ(sample, 0.0f);
}

// The network fails from its fifth run on (a table index out of range): each failed run passes the input
// through, at its level, and is counted; the runs before it sound as the voice does.
TEST(LuConvNetwork, AFailedRunPassesTheInputThroughAndIsCounted) {
    LuConvProcessorMonolithic failing(voiceSettings("luconv_failing")), healthy(voiceSettings());
    failing.setParameter(26, 42.0f);
    healthy.setParameter(26, 42.0f);
    const std::vector<float> output = runVoice(failing, 200, 0.3f);
    runVoice(healthy, 200, 0.3f);
    const auto& context = failing.getContext();
    const std::int32_t runs = context.featureScalars[LuConvContext::runCounterId].get<std::int32_t>();
    ASSERT_GT(runs, 50);
    EXPECT_EQ(context.failedRuns.load(), static_cast<std::uint64_t>(runs - 4));
    EXPECT_EQ(healthy.getContext().failedRuns.load(), 0u);
    // The input's level: 0.3 × √(1 + 0.25 + 0.0625) / 1.75 / √2.
    double power = 0;
    const std::size_t from = output.size() / 2;
    for (std::size_t i = from; i < output.size(); ++i) {
        ASSERT_TRUE(std::isfinite(output[i]));
        power += static_cast<double>(output[i]) * output[i];
    }
    const double level = std::sqrt(power / static_cast<double>(output.size() - from));
    EXPECT_NEAR(20 * std::log10(level / (0.3 * std::sqrt(1.3125) / 1.75 / std::sqrt(2.0))), 0.0, 0.5);
}

// The worker form runs one frame of noise while it is built and leaves both rings empty behind it, the run
// counter one on; started, it delivers bounded sound block for block with the inline form, but for the
// block the worker may still be working on.
TEST(LuConvVoice, TheWorkerFormWarmsUpAndThenKeepsUpWithTheInlineForm) {
    LuConvProcessorConsumerProducer worker(voiceSettings());
    EXPECT_EQ(worker.getContext().featureScalars[LuConvContext::runCounterId].get<std::int32_t>(), 1);
    EXPECT_EQ(worker.getMutableContext().audioRing().input().size(), 0u);
    EXPECT_EQ(worker.getMutableContext().audioRing().output().size(), 0u);
    LuConvProcessorMonolithic inline_(voiceSettings());
    worker.setParameter(26, 42.0f);
    worker.start();
    const std::size_t window = worker.getContext().featureBuffers[0].size();
    const auto catchUp = [&] {
        // The worker has caught up once less than a window waits (60 s: a bound for a loaded machine).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (worker.getMutableContext().audioRing().input().size() >= window &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    const std::vector<float> fromWorker = runVoice(worker, 200, 0.3f, catchUp);
    worker.stop();
    const std::vector<float> fromInline = runVoice(inline_, 200);
    ASSERT_GT(fromInline.size(), 40000u);
    EXPECT_GE(fromWorker.size() + 256, fromInline.size());
    expectBoundedSound(fromWorker);
    EXPECT_EQ(worker.getContext().configScalars[LuConvContext::seedId].get<float>(), 42.0f);
}

// A calculator that answers what the test tells it.
struct ScriptedF0 {
    ScriptedF0(int, int frame) : frameSize(frame), inputSize(frame) {}
    std::pair<float, float> compute(const float*) const { return answer; }
    static inline std::pair<float, float> answer{};  // (confidence, f0)
    std::int64_t latency = 0;
    int frameSize;
    std::int64_t inputSize;
};

// Voiced estimates pass clamped to 50 ... 1000 Hz while their logarithm, unclamped, feeds the statistics;
// unvoiced frames (low confidence, or an estimate that is no frequency) give 50 Hz and leave the statistics
// be; a reset starts them afresh.
TEST(LuConvRollingF0, ClampsTheRingsValueButNotTheStatisticsAndSkipsUnvoicedFrames) {
    LuConvContext context(voiceSettings());
    LuConvNodeCalculateRollingF0<ScriptedF0> node(context, "rolling_f0");
    struct Step {
        float confidence, f0;
        float ring, mean, std;
    };
    const float ln220 = std::log(220.0f), ln30 = std::log(30.0f), ln1500 = std::log(1500.0f);
    const float mean2 = (ln220 + ln30) / 2, mean3 = (ln220 + ln30 + ln1500) / 3;
    const float std2 = std::abs(ln220 - ln30) / 2;
    const float std3 = std::sqrt(
        ((ln220 - mean3) * (ln220 - mean3) + (ln30 - mean3) * (ln30 - mean3) + (ln1500 - mean3) * (ln1500 - mean3)) /
        3);
    const Step steps[] = {
        {0.9f, 220.0f, 220.0f, ln220, 0.0f},
        {0.9f, 30.0f, 50.0f, mean2, std2},
        {0.9f, 1500.0f, 1000.0f, mean3, std3},
        {0.2f, 300.0f, 50.0f, mean3, std3},  // unvoiced, jitter off
        {0.9f, std::numeric_limits<float>::quiet_NaN(), 50.0f, mean3, std3},
        {0.9f, -5.0f, 50.0f, mean3, std3},
    };
    for (const Step& step : steps) {
        ScriptedF0::answer = {step.confidence, step.f0};
        node.process(context);
        EXPECT_EQ(context.featureRings[0].newest(), step.ring) << step.f0;
        EXPECT_EQ(context.featureRings[1].newest(), step.confidence) << step.f0;
        EXPECT_NEAR(context.featureScalars[1].get<float>(), step.mean, 1e-5f) << step.f0;
        EXPECT_NEAR(context.featureScalars[2].get<float>(), step.std, 1e-5f) << step.f0;
    }
    node.reset(context);
    EXPECT_EQ(context.featureRings[0].newest(), 0.0f);
    ScriptedF0::answer = {0.9f, 110.0f};
    node.process(context);
    EXPECT_NEAR(context.featureScalars[1].get<float>(), std::log(110.0f), 1e-6f);
    EXPECT_EQ(context.featureScalars[2].get<float>(), 0.0f);
}

// With the jitter switch on, an unvoiced frame repeats the newest voiced F0, moved at most by the range
// times the speaker's deviation in log terms (speaker 3: 25 Hz around 220 Hz).
TEST(LuConvRollingF0, AnUnvoicedFrameWithJitterStaysNearTheNewestVoicedF0) {
    LuConvContext context(voiceSettings("luconv_voice", 3));
    context.configScalars[8].set(1.0f);
    context.configScalars[7].set(0.5f);
    LuConvNodeCalculateRollingF0<ScriptedF0> node(context, "rolling_f0");
    ScriptedF0::answer = {0.2f, 0.0f};
    node.process(context);
    EXPECT_EQ(context.featureRings[0].newest(), 50.0f) << "nothing voiced yet";
    ScriptedF0::answer = {0.9f, 200.0f};
    node.process(context);
    const float spread = 0.5f * context.speakerParams().current().stdF0 / context.speakerParams().current().meanF0;
    ScriptedF0::answer = {0.1f, 0.0f};
    float lowest = 1e9f, highest = 0.0f;
    for (int frame = 0; frame < 50; ++frame) {
        node.process(context);
        lowest = std::min(lowest, context.featureRings[0].newest());
        highest = std::max(highest, context.featureRings[0].newest());
    }
    EXPECT_GE(lowest, 200.0f * std::exp(-spread) * 0.9999f);
    EXPECT_LE(highest, 200.0f * std::exp(spread) * 1.0001f);
    EXPECT_GT(highest - lowest, 200.0f * spread * 0.5f) << "the draws spread over the range";
    EXPECT_NEAR(context.featureScalars[1].get<float>(), std::log(200.0f), 1e-6f) << "unvoiced frames add nothing";
}

// The neural estimator at 24 kHz with a 240-sample frame lags by 1080 samples: the node asks for the five
// frames that cover that lag and one frame more.
TEST(LuConvRollingF0, TheNeuralFormAsksForTheFramesThatCoverItsLatency) {
    LuConvContext context(voiceSettings());
    LuConvNodeCalculateRollingF0Dnn node(context);
    EXPECT_EQ(node.getRequiredInputSize(context), 1200u);
}

}  // namespace luconv_voice_test

}  // namespace kestrane::ai
