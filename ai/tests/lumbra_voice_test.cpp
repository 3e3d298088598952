// The generated Lumbra voices through their processors, inline and on the worker, at both model rates.
#include "kestrane/ai/VAudioNodeAiLumbra.hpp"
#include "kestrane/ai/lumbra/LumbraNodeRunDecoderVocoder.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AiWorkerRun.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace lumbra_voice_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;

LumbraNodeSettings voice(const char* name, int engineRate) {
    LumbraNodeSettings settings;
    settings.sampleRate = engineRate;
    settings.modelPath = fixture("lumbra");
    settings.modelDescriptor = name;
    return settings;
}

class LumbraVoice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

// The output as the graph node gives it, silence for blocks without output.
template <class Processor>
std::vector<float> run(Processor& processor, const std::vector<float>& input, std::size_t block) {
    std::vector<float> output;
    for (std::size_t at = 0; at + block <= input.size(); at += block) {
        std::vector<float> samples(input.begin() + at, input.begin() + at + block);
        if (processor.process(samples.data(), block) != block) {
            std::fill(samples.begin(), samples.end(), 0.0f);
        }
        output.insert(output.end(), samples.begin(), samples.end());
    }
    return output;
}

double peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double largest = 0;
    for (std::size_t n = from; n < std::min(to, samples.size()); ++n) {
        largest = std::max(largest, static_cast<double>(std::abs(samples[n])));
    }
    return largest;
}

// Silence, then speech, in at the model's own rate: the voice is silent once faded in until the speech
// reaches its output (its latency is 84 and 128 ms), then answers with sound that stays finite and bounded,
// and the same voice built again gives the same samples.
TEST_F(LumbraVoice, BothRatesAnswerSpeechWithBoundedSoundAndSilenceWithNone) {
    for (const auto& [name, rate] : {std::pair{"lumbra24", 24000}, std::pair{"lumbra32", 32000}}) {
        SCOPED_TRACE(name);
        const std::size_t hop = static_cast<std::size_t>(rate / 200);
        std::vector<float> input(rate / 4, 0.0f);
        const std::vector<float> speech = kestrane::testing::spokenPhrase("fox", rate, 0.0, 0.0);
        ASSERT_GT(speech.size(), static_cast<std::size_t>(rate / 2));
        input.insert(input.end(), speech.begin(), speech.begin() + rate / 2);  // its first half second
        LumbraProcessorMonolithic first(voice(name, rate)), second(voice(name, rate));
        const std::vector<float> a = run(first, input, hop), b = run(second, input, hop);
        EXPECT_EQ(a, b) << "the same seeds draw the same output";
        // Two overlapping frames of N coefficients, each at most sqrt(10) after expansion, scaled by 0.125.
        const float bound = 0.25f * static_cast<float>(hop) * 3.1623f;
        EXPECT_TRUE(std::all_of(a.begin(), a.end(), [&](float v) { return std::isfinite(v) && std::abs(v) <= bound; }));
        EXPECT_LT(peak(a, rate / 8, rate / 4), 1e-4) << "silence";
        EXPECT_GT(peak(a, rate / 4, a.size()), 1e-3) << "speech is heard";
    }
}

// The click voices keep nothing of their input but its level, so a click comes out as a burst of sound as
// long as the window, centred where the reported latency puts it: its energy's centre of gravity is within
// an eighth of a hop of it (measured: 1.5 and 0.8 samples after it).
TEST_F(LumbraVoice, AClickComesOutCentredOnTheReportedLatency) {
    for (const auto& [name, rate, expected] : {std::tuple{"click24", 24000, 2008}, std::tuple{"click32", 32000, 4080}}) {
        SCOPED_TRACE(name);
        LumbraProcessorMonolithic processor(voice(name, rate));
        const std::size_t hop = processor.getContext().hopSize();
        const std::size_t window = processor.getContext().window().size();
        const auto latency = static_cast<std::size_t>(processor.latencySamples());
        // Low latency: a window filled in 9 hops of 120, less half of its 1024 samples, and 12 hops of the
        // mel encoder; high latency: 9 hops of 160, less 720, and 21 hops.
        EXPECT_EQ(latency, static_cast<std::size_t>(expected));
        // At the centre of frame 40's window, long after the fade-in.
        const std::size_t click = 40 * hop + window / 2;
        std::vector<float> input(click + latency + 2 * window, 0.0f);
        input[click] = 1.0f;
        const std::vector<float> output = run(processor, input, hop);
        // Every frame whose window holds the click hears it, and each frame's synthesis spans two hops.
        const std::size_t reach = window / 2 + 2 * hop;
        double energy = 0, moment = 0, near = 0;
        for (std::size_t n = 0; n < output.size(); ++n) {
            const double e = static_cast<double>(output[n]) * output[n];
            energy += e;
            moment += e * static_cast<double>(n);
            near += n + reach >= click + latency && n < click + latency + reach ? e : 0.0;
        }
        EXPECT_GT(energy, 1.0) << "the click is heard";
        EXPECT_GT(near / energy, 0.999) << "nothing but the click is heard";
        EXPECT_NEAR(moment / energy, static_cast<double>(click + latency), hop / 8.0);
    }
}

// The vocoder's first six blocks carry no coefficient, the next four 0.2 to 0.8 of them, and from the
// eleventh on all of them; a reset fades in again.
TEST_F(LumbraVoice, TheVocoderFadesInOverTenBlocks) {
    LumbraContext context(voice("lumbra24", 24000));
    LumbraLuConvStrategy chain(context);
    auto& vocoder = dynamic_cast<LumbraNodeRunDecoderVocoder&>(*chain.nodes().back());
    EXPECT_EQ(vocoder.bandEdges(), (std::vector<int>{0, 12, 24, 40, 80, 120}));
    EXPECT_EQ(vocoder.conditioningSize(), 129u);
    EXPECT_EQ(vocoder.bandBlock(0).layers.size(), 10u);
    EXPECT_EQ(vocoder.bandBlock(1).layers.size(), 5u);
    // A loud encoding: the draws are far from 0.
    for (int round = 0; round < 2; ++round) {
        for (int block = 0; block < 14; ++block) {
            std::fill(context.melEncoding.begin(), context.melEncoding.end(), block % 2 ? 0.9f : -0.9f);
            vocoder.process(context);
            double largest = 0;
            for (const float c : vocoder.coefficients()) {
                largest = std::max(largest, static_cast<double>(std::abs(c)));
            }
            if (block < 6) {
                EXPECT_EQ(largest, 0.0) << block;
                for (std::size_t n = 0; n < context.output.size(); ++n) {
                    EXPECT_LT(std::abs(context.output[n]), 1e-4) << block;
                }
            } else {
                EXPECT_GT(largest, 0.0) << block;
                EXPECT_LE(largest, block < 10 ? (block - 5) * 0.2 + 1e-6 : 1.0) << block;
            }
        }
        vocoder.reset(context);
    }
}

TEST_F(LumbraVoice, InlineAndWorkerFormsGiveTheSameOutputAndTheWorkerNeverWarmsUp) {
    const std::vector<float> speech = kestrane::testing::spokenPhrase("hello", 48000, 0.1, 0.0);
    LumbraProcessorMonolithic inline_(voice("lumbra24", 48000));
    LumbraProcessorConsumerProducer worker(voice("lumbra24", 48000));
    EXPECT_EQ(worker.getMutableContext().audioRing().input().size(), 0u);
    EXPECT_EQ(worker.getMutableContext().audioRing().output().size(), 0u);
    worker.start();
    const auto [fromInline, fromWorker] = kestrane::ai::testing::runInlineAndWorker(inline_, worker, speech, 480, 1024);
    worker.stop();
    ASSERT_GT(fromWorker.size(), speech.size() / 2);
    ASSERT_GE(fromInline.size(), fromWorker.size());
    EXPECT_TRUE(std::equal(fromWorker.begin(), fromWorker.end(), fromInline.begin()));
}

// The graph nodes: type names, version, parameters at 200 + p; an unserved rate refuses the node.
TEST_F(LumbraVoice, TheGraphNodesOfferTheParametersAndRefuseAnUnservedRate) {
    using kestrane::core::nodes::VAudioNodeAiLumbraConsumerProducer;
    using kestrane::core::nodes::VAudioNodeAiLumbraMonolithic;
    VAudioNodeAiLumbraMonolithic node(48000, fixture("lumbra").string(), "lumbra24");
    EXPECT_EQ(node.getTypeName(), "VAudioNodeAiLumbraMonolithic");
    EXPECT_EQ(node.getVersion(), "1.0.1");
    ASSERT_EQ(node.getParameterId("pitch_transposition"), 1201);
    ASSERT_EQ(node.getParameterId("adaptative_pitch"), 1200);
    node.setParameter(1200, 0.0f);
    node.setParameter(1201, 12.0f);
    EXPECT_FLOAT_EQ(node.processor()->getContext().pitchOffset, 1.0f);
    EXPECT_TRUE(node.processor()->getContext().neuralF0) << "the graph nodes use the neural estimator";
    EXPECT_THROW(VAudioNodeAiLumbraConsumerProducer(48000, fixture("lumbra").string(), "lumbra44"), std::runtime_error);
}

}  // namespace lumbra_voice_test
