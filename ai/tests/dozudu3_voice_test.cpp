// The generated third-generation voices through their chains and processors, inline and on the worker.
#include "kestrane/ai/UntrainedPitchNetwork.hpp"
#include "kestrane/ai/VAudioNodeAiDoZudu3.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace dozudu3_voice_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;
using kestrane::ai::testing::processInBlocks;

DoZudu3NodeSettings voice(const std::string& name, int engineRate = 32000) {
    DoZudu3NodeSettings settings;
    settings.sampleRate = engineRate;
    settings.modelPath = fixture("dozudu3");
    settings.modelDescriptor = name;
    return settings;
}

std::string model(int version, int rate = 32) {
    return "dozudu3_v" + std::to_string(version) + "_" + std::to_string(rate);
}

class DoZudu3Voice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

std::vector<float> speech(int rate) {
    static const std::vector<float> phrase = kestrane::testing::spokenPhrase("brown fox", 32000, 0.05, 0.1);
    if (rate == 32000) {
        return phrase;
    }
    return kestrane::testing::spokenPhrase("brown fox", rate, 0.05, 0.1);
}

std::vector<std::string> nodeNames(const KsAiStrategyDoZudu3& chain) {
    std::vector<std::string> names;
    for (const auto& node : chain.nodes()) {
        names.push_back(node->name());
    }
    return names;
}

TEST_F(DoZudu3Voice, TheChainHoldsTheNodesOfItsVersion) {
    const std::vector<std::string> melChain{"f0_dnn", "melspec", "encoder_decoder_vocoder"};
    const std::vector<std::vector<std::string>> chains{melChain,
                                                       melChain,
                                                       melChain,
                                                       {"f0_dnn", "mfcc", "melspec", "encoder_decoder_vocoder"},
                                                       {"f0_dnn", "mfcc", "encoder_decoder_vocoder"}};
    for (int version = 0; version <= 4; ++version) {
        SCOPED_TRACE(version);
        KsAiDoZudu3Context context(voice(model(version)));
        KsAiStrategyDoZudu3 chain(context);
        EXPECT_EQ(nodeNames(chain), chains[version]);
        EXPECT_EQ(chain.requiredInputSize, 1440u);
        EXPECT_EQ(context.window().size(), 1440u);
    }
    KsAiDoZudu3Context low(voice(model(1, 24)));
    EXPECT_EQ(KsAiStrategyDoZudu3(low).requiredInputSize, 1024u);
}

// On the built-in network's untrained weights the family has no other estimator: building a chain says so
// once, naming the build option that embeds trained weights.
TEST_F(DoZudu3Voice, AChainOnTheUntrainedPitchNetworkSaysSoOnce) {
    EngineLogCapture log;
    KsAiDoZudu3Context context(voice(model(1)));
    KsAiStrategyDoZudu3 chain(context);
    EXPECT_EQ(log.countLines("DoZudu3 voice => the built-in pitch network runs on untrained weights",
                             {"KESTRANE_DNN_F0_WEIGHTS"}),
              pitchNetworkIsTrained() ? 0u : 1u);
}

// The MFCC frame and its loudness are made on blocks 0, 4, 8, ... and kept in between; a reset starts the
// count again.
TEST_F(DoZudu3Voice, TheMfccFrameIsMadeEveryFourthBlock) {
    KsAiDoZudu3Context context(voice(model(3)));
    KsAiStrategyDoZudu3 chain(context);
    const std::vector<float> input = speech(32000);
    for (int round = 0; round < 2; ++round) {
        std::vector<float> last = context.mfccFrame;
        for (int block = 0; block < 12; ++block) {
            const auto window = input.begin() + 4000 + 160 * (block + 12 * round);
            std::copy(window, window + 1440, context.inputWindow().begin());
            chain.process(context);
            EXPECT_EQ(context.mfccFrame != last, block % 4 == 0) << block;
            last = context.mfccFrame;
            EXPECT_GE(context.loudness, -80.0f);
        }
        chain.reset(context);
        EXPECT_EQ(chain.vocoder().network().blockCounter(), 0u);
    }
}

// Speech in: every version answers with finite sound in [-1, 1]; the same voice built again gives the same
// samples; nothing comes out until a window is queued and the vocoder's first six blocks are silent, so the
// first sound is window - hop + 6 hops after the first input sample.
TEST_F(DoZudu3Voice, EveryVersionAnswersSpeechAfterItsLatencyBoundedAndRepeatable) {
    const std::vector<float> phrase = speech(32000);
    const std::vector<float> input(phrase.begin(), phrase.begin() + 9600);  // 60 blocks: the voice's own sizes cost
    for (int version = 0; version <= 4; ++version) {
        SCOPED_TRACE(version);
        KsAiDoZudu3ProcessorMonolithic first(voice(model(version))), second(voice(model(version)));
        const std::vector<float> a = processInBlocks(first, input, 160), b = processInBlocks(second, input, 160);
        EXPECT_EQ(a, b);
        EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float v) { return std::isfinite(v) && std::fabs(v) <= 1.0f; }));
        const auto sound = std::find_if(a.begin(), a.end(), [](float v) { return v != 0.0f; });
        EXPECT_EQ(sound - a.begin(), 1440 - 160 + 6 * 160);
    }
}

// The 24 kHz voice speaks at 32 kHz: behind a 48 kHz engine both sides are converted and the output keeps
// pace with the input.
TEST_F(DoZudu3Voice, AVoiceHearingAndSpeakingAtDifferentRatesKeepsPace) {
    for (const int engine : {24000, 48000}) {
        SCOPED_TRACE(engine);
        KsAiDoZudu3ProcessorMonolithic processor(voice(model(4, 24), engine));
        const std::vector<float> input = speech(engine);
        std::size_t delivered = 0;
        const std::size_t block = static_cast<std::size_t>(engine / 100);
        double loudest = 0.0;
        for (std::size_t at = 0; at + block <= input.size(); at += block) {
            std::vector<float> samples(input.begin() + at, input.begin() + at + block);
            const std::size_t given = processor.process(samples.data(), block);
            delivered += given;
            for (std::size_t i = 0; i < given; ++i) {
                ASSERT_TRUE(std::isfinite(samples[i]));
                loudest = std::max(loudest, static_cast<double>(std::fabs(samples[i])));
            }
        }
        // All but the window and the converters' fill comes back.
        EXPECT_GT(delivered + 3 * 1024 * engine / 24000, input.size());
        EXPECT_GT(loudest, 0.0);
    }
}

TEST_F(DoZudu3Voice, ParametersWriteWhatTheirIdsName) {
    KsAiDoZudu3ProcessorMonolithic processor(voice(model(1)));
    const char* names[] = {"speaker_id", "timbre_scaling", "pitch_transposition", "adaptative_f0",
                           "mod_f0",     "noise_f0",       "quantize_f0"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(processor.getParameterId(names[i]), 2001 + i);
    }
    EXPECT_EQ(processor.getParameterId("Speaker_id"), -1);
    const KsAiDoZudu3Context& context = processor.getContext();
    processor.setParameter(2001, 2.7f);
    processor.setParameter(2002, 1.5f);
    processor.setParameter(2003, -7.25f);
    processor.setParameter(2004, 0.9f);
    processor.setParameter(2005, 1.0f);
    processor.setParameter(2006, 1.2f);
    processor.setParameter(2007, -3.9f);
    processor.setParameter(1999, 1.0f);
    processor.setParameter(2008, 1.0f);
    EXPECT_EQ(context.speaker, 2);
    EXPECT_FLOAT_EQ(context.timbreScaling, 1.5f);
    EXPECT_FLOAT_EQ(context.pitchTransposition, -7.25f);
    EXPECT_EQ(context.adaptiveF0, 0);
    EXPECT_EQ(context.modulateF0, 1);
    EXPECT_EQ(context.noiseF0, 1);
    EXPECT_EQ(context.quantiseF0, -3);
    EXPECT_EQ(&processor.getParameterDescriptors(), &context.parameterDescriptors());
}

// What the parameters change, seen on the network's inputs: version 4's conditioning carries the last nine
// processed F0 values right after the prenet's eight outputs.
TEST_F(DoZudu3Voice, TheF0ParametersShiftQuantiseAndMoveTheNetworksF0) {
    const std::vector<float> input = speech(32000);
    const auto f0History = [&](const std::vector<std::pair<int, float>>& parameters) {
        KsAiDoZudu3Context context(voice(model(4)));
        KsAiStrategyDoZudu3 chain(context);
        // What the processor's parameters 2003, 2005, 2006 and 2007 write.
        for (const auto& [id, value] : parameters) {
            if (id == 2003)
                context.pitchTransposition = value;
            if (id == 2005)
                context.modulateF0 = static_cast<int>(value);
            if (id == 2006)
                context.noiseF0 = static_cast<int>(value);
            if (id == 2007)
                context.quantiseF0 = static_cast<int>(value);
        }
        for (int block = 0; block < 40; ++block) {
            std::copy_n(input.begin() + 4000 + 160 * block, 1440, context.inputWindow().begin());
            chain.process(context);
        }
        const std::vector<float>& c = chain.vocoder().network().conditioning();
        return std::vector<float>(c.begin() + 8, c.begin() + 17);
    };
    const std::vector<float> plain = f0History({});
    const std::vector<float> octaveUp = f0History({{2003, 12.0f}});
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(octaveUp[i], plain[i] + 1.0f, 1e-5f) << i;
    }
    for (const float f0 : f0History({{2007, 1.0f}})) {
        EXPECT_FLOAT_EQ(f0 * 2.0f, std::trunc(f0 * 2.0f)) << "whole half octaves";
    }
    EXPECT_NE(f0History({{2005, 1.0f}}), plain);
    EXPECT_NE(f0History({{2006, 1.0f}}), plain);
}

// The speaker reaches the voice by one-hot (version 4) or by embedding (version 1); an id beyond the voice's
// speakers is its last speaker, a negative one its first.
TEST_F(DoZudu3Voice, TheSpeakerIsClampedToTheVoicesSpeakers) {
    const std::vector<float> input = speech(32000);
    for (const int version : {1, 4}) {
        SCOPED_TRACE(version);
        const auto output = [&](float speaker) {
            KsAiDoZudu3ProcessorMonolithic processor(voice(model(version)));
            processor.setParameter(2001, speaker);
            return processInBlocks(processor, std::vector<float>(input.begin(), input.begin() + 8000), 160);
        };
        const std::vector<float> last = output(2.0f), first = output(0.0f);
        EXPECT_NE(last, first);
        EXPECT_EQ(output(5.0f), last);
        EXPECT_EQ(output(-3.0f), first);
    }
}

TEST_F(DoZudu3Voice, TheInlineChainRunsWithoutAllocating) {
    for (const int version : {1, 2, 4}) {
        KsAiDoZudu3ProcessorMonolithic processor(voice(model(version), 48000));
        std::vector<float> block(480);
        std::size_t allocations = 0, delivered = 0;
        for (int b = 0; b < 40; ++b) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                block[i] = 0.2f * std::sin(0.05f * static_cast<float>(b * 480 + i));
            }
            const std::size_t during =
                kestrane::testing::allocationsDuring([&] { delivered += processor.process(block.data(), 480); });
            if (b >= 10) {
                allocations += during;
            }
            if (b == 20) {
                allocations += kestrane::testing::allocationsDuring([&] {
                    processor.setParameter(2001, 1.0f);
                    processor.setParameter(2003, 3.0f);
                    processor.setParameter(2007, 1.0f);
                });
            }
        }
        EXPECT_GT(delivered, 0u) << version;
        EXPECT_EQ(allocations, 0u) << version;
    }
}

// The worker warms its chain up when it is built, then starts with both rings empty; it answers speech with
// bounded sound and takes parameters on its own thread; once running, neither the audio thread's calls nor
// the worker's frames allocate.
TEST_F(DoZudu3Voice, TheWorkerWarmsUpAndAnswers) {
    KsAiDoZudu3ProcessorConsumerProducer worker(voice(model(3), 48000));
    EXPECT_EQ(worker.getMutableContext().audioRing().input().size(), 0u);
    EXPECT_EQ(worker.getMutableContext().audioRing().output().size(), 0u);
    worker.start();
    worker.setParameter(2003, 2.0f);
    const std::vector<float> input = speech(48000);
    std::size_t delivered = 0, allocations = 0;
    double loudest = 0.0;
    std::vector<float> samples(480);
    for (std::size_t at = 0; at + 480 <= input.size(); at += 480) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), 480, samples.begin());
        std::size_t given = 0;
        const std::size_t during = kestrane::testing::allocationsDuring([&] {
            given = worker.process(samples.data(), 480);
            if (at == 480 * 40) {
                worker.setParameter(2001, 1.0f);
            }
        });
        allocations += at >= 480 * 20 ? during : 0;
        delivered += given;
        for (std::size_t i = 0; i < given; ++i) {
            ASSERT_TRUE(std::isfinite(samples[i]) && std::fabs(samples[i]) <= 1.0f);
            loudest = std::max(loudest, static_cast<double>(std::fabs(samples[i])));
        }
        // Caught up once less than a window waits (60 s: a bound for a loaded machine under ASan).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const std::size_t waiting = kestrane::testing::allocationsDuring([&] {
            while (worker.getMutableContext().audioRing().input().size() >= 1440 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        allocations += at >= 480 * 20 ? waiting : 0;
    }
    worker.stop();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(worker.getContext().speaker, 1);
    EXPECT_GT(delivered, input.size() / 2);
    EXPECT_GT(loudest, 0.0);
    EXPECT_FLOAT_EQ(worker.getContext().pitchTransposition, 2.0f);
}

TEST_F(DoZudu3Voice, TheGraphNodesNameThemselves) {
    using kestrane::core::nodes::VAudioNodeAiDoZudu3ConsumerProducer;
    using kestrane::core::nodes::VAudioNodeAiDoZudu3Monolithic;
    VAudioNodeAiDoZudu3Monolithic inline_(48000, fixture("dozudu3").string(), model(4));
    EXPECT_EQ(inline_.getTypeName(), "VAudioNodeAiDoZudu3Monolithic");
    EXPECT_EQ(inline_.getVersion(), "4.1.0");
    VAudioNodeAiDoZudu3ConsumerProducer worker(48000, fixture("dozudu3").string(), model(4));
    EXPECT_EQ(worker.getTypeName(), "VAudioNodeAiDoZudu3ConsumerProducer");
    EXPECT_THROW(VAudioNodeAiDoZudu3Monolithic(48000, fixture("dozudu3").string(), "bad_input_rate"), std::exception);
}

}  // namespace dozudu3_voice_test
