#include "kestrane/ai/KsAiEndToEndProcessors.hpp"
#include "kestrane/ai/VAudioNodeAiEndToEnd.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AiWorkerRun.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace end_to_end_voice_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;
using kestrane::dsp::testing::spectrumAt;

constexpr int rate = 48000;
constexpr std::size_t hop = 256;

// The fixtures' networks (make_test_models.py) hear the tones at 3, 6 and 9 kHz through their mel bands and
// give each back at the amplitude they heard: "identity" as heard, "half" at half, "speaker" times the
// speaker id, "delay" as heard one run later (through its state).
AiNodeSettings voice(const char* kind) { return {rate, fixture("endtoend"), std::string("e2e_") + kind}; }

class EndToEndVoice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

// Two tones whose levels change at different times: 3 kHz rises at 0.3 s and falls at 0.9 s, 6 kHz is steady.
std::vector<float> twoTones(std::size_t count) {
    std::vector<float> input(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double low = t >= 0.3 && t < 0.9 ? 0.2 : 0.05;
        input[n] = static_cast<float>(low * std::sin(2 * std::numbers::pi * 3000 * t) +
                                      0.1 * std::sin(2 * std::numbers::pi * 6000 * t));
    }
    return input;
}

// The processor's output as the graph node gives it: silence for blocks without output.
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

double amplitudeAt(const std::vector<float>& samples, std::size_t from, std::size_t count, double frequency) {
    const std::vector<float> stretch(samples.begin() + from, samples.begin() + from + count);
    return 2.0 * std::abs(spectrumAt(stretch, frequency, rate)) / static_cast<double>(count);
}

// The level of the 3 kHz tone per hop (the 16-sample period of the tone fits a hop exactly).
std::vector<double> envelope3k(const std::vector<float>& samples) {
    std::vector<double> levels;
    for (std::size_t at = 0; at + hop <= samples.size(); at += hop) {
        levels.push_back(amplitudeAt(samples, at, hop, 3000));
    }
    return levels;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t lag) {
    const std::size_t count = std::min(a.size(), b.size() - lag);
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ma += a[i], mb += b[i + lag];
    }
    ma /= count, mb /= count;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ab += (a[i] - ma) * (b[i + lag] - mb), aa += (a[i] - ma) * (a[i] - ma), bb += (b[i + lag] - mb) * (b[i + lag] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

TEST_F(EndToEndVoice, TheIdentityNetworkGivesBackTheTonesItHearsAtTheirLevelsAfterTheChainsLatency) {
    KsAiEndToEndProcessorMonolithic processor(voice("identity"));
    const std::vector<float> input = twoTones(rate * 6 / 5);
    const std::vector<float> output = run(processor, input, hop);
    // Steady stretches, well inside each level (0.4-0.8 s, then 1.0-1.15 s of the output).
    for (const auto& [from, low] : {std::pair{rate * 2 / 5, 0.2}, std::pair{rate, 0.05}}) {
        EXPECT_NEAR(kestrane::dsp::testing::toDb(amplitudeAt(output, from, 4800, 3000) / low), 0.0, 0.5) << from;
        EXPECT_NEAR(kestrane::dsp::testing::toDb(amplitudeAt(output, from, 4800, 6000) / 0.1), 0.0, 0.5) << from;
    }
    const std::vector<double> heard = envelope3k(input), given = envelope3k(output);
    std::size_t bestLag = 0;
    for (std::size_t lag = 0; lag < 16; ++lag) {
        if (correlation(heard, given, lag) > correlation(heard, given, bestLag)) {
            bestLag = lag;
        }
    }
    // The first block comes once a whole window (1024) is queued: 768 samples, three hops, of latency.
    EXPECT_EQ(bestLag, 3u);
    EXPECT_GT(correlation(heard, given, bestLag), 0.99);
    EXPECT_TRUE(std::all_of(output.begin(), output.begin() + 768, [](float v) { return v == 0.0f; }));
}

// Speech through the identity network: its level around 3 kHz, window by window, comes back as the level of
// the 3 kHz tone the network answers with.
TEST_F(EndToEndVoice, SpeechsLevelAroundThreeKilohertzComesBackAsTheNetworksTone) {
    const std::vector<float> speech = kestrane::testing::spokenPhrase("the quick brown fox jumps", rate, 0.1, 0.1);
    ASSERT_GT(speech.size(), static_cast<std::size_t>(rate)) << "espeak-ng and sox make the speech";
    KsAiEndToEndProcessorMonolithic processor(voice("identity"));
    const std::vector<float> output = run(processor, speech, hop);
    // The input's level: the magnitude around 3 kHz (analysis bins 62 to 66, weighted as a triangle around bin
    // 64, about the network's mel band) of each Hann-windowed window of 1024 samples, hop by hop.
    std::vector<double> heard, given;
    for (std::size_t at = 0; at + 1024 <= speech.size() && at + 768 + 1024 <= output.size(); at += hop) {
        std::vector<float> window(speech.begin() + at, speech.begin() + at + 1024);
        for (std::size_t k = 0; k < 1024; ++k) {
            window[k] *= static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / 1024));
        }
        double band = 0;
        for (int bin = 62; bin <= 66; ++bin) {
            band += (1.0 - std::abs(bin - 64) / 3.0) * std::abs(spectrumAt(window, bin * 46.875, rate));
        }
        heard.push_back(band);
        // The hop that carries the window's level: 1152 samples on, the best of the hops near there.
        given.push_back(amplitudeAt(output, at + 768 + 384, hop, 3000));
    }
    // Each output hop also carries the edges of the frames beside its own, so the match is close, not exact.
    EXPECT_GT(correlation(heard, given, 0), 0.97);
}

// A network at 24 kHz behind an engine at 48 kHz: the input is converted down and the output up. The identity
// network's bins then lie at 1.5, 3 and 4.5 kHz, and the mel band it reads for its first bin is the one around
// 3 kHz: a tone heard there comes back at 1.5 kHz, at about its level.
TEST_F(EndToEndVoice, ANetworkAtAnotherRateHearsAndAnswersThroughTheConverters) {
    KsAiEndToEndProcessorMonolithic processor(voice("half_rate"));
    EXPECT_EQ(processor.getContext().modelSampleRate(), 24000);
    std::vector<float> input(rate);
    for (std::size_t n = 0; n < input.size(); ++n) {
        input[n] = 0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 3000 * static_cast<double>(n) / rate));
    }
    const std::vector<float> output = run(processor, input, 480);
    EXPECT_NEAR(kestrane::dsp::testing::toDb(amplitudeAt(output, rate / 2, 9600, 1500) / 0.2), 0.0, 1.0);
    EXPECT_LT(amplitudeAt(output, rate / 2, 9600, 3000), 0.01);
}

TEST_F(EndToEndVoice, AFixedGainNetworkIsSixDecibelsBelowTheIdentity) {
    KsAiEndToEndProcessorMonolithic identity(voice("identity")), half(voice("half"));
    const std::vector<float> input = twoTones(rate);
    const std::vector<float> full = run(identity, input, hop), halved = run(half, input, hop);
    for (const double frequency : {3000.0, 6000.0}) {
        const double ratio = amplitudeAt(halved, rate / 2, 9600, frequency) / amplitudeAt(full, rate / 2, 9600, frequency);
        EXPECT_NEAR(kestrane::dsp::testing::toDb(ratio), -6.02, 0.05) << frequency;
    }
}

// The delay network gives each run the frame it made the run before, carried in its state: its output is the
// identity's, one hop later, to the sample.
TEST_F(EndToEndVoice, StateTensorsAreCarriedFromRunToRun) {
    KsAiEndToEndProcessorMonolithic identity(voice("identity")), delayed(voice("delay"));
    EXPECT_EQ(delayed.getContext().config().model, "end_to_end_delay.onnx");
    const std::vector<float> input = twoTones(rate / 2);
    const std::vector<float> now = run(identity, input, hop), later = run(delayed, input, hop);
    // From the identity's second block on: its first is the unwritten block of a run whose histories were
    // not yet full, where the delayed voice's already carries the first samples of the frame after.
    double worst = 0;
    for (std::size_t n = 768 + 2 * hop; n < now.size(); ++n) {
        worst = std::max(worst, static_cast<double>(std::abs(later[n] - now[n - hop])));
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_GT(amplitudeAt(later, rate / 4, 4800, 6000), 0.09);
}

TEST_F(EndToEndVoice, TheSpeakerParameterReachesTheNetworkAtItsNextRun) {
    KsAiEndToEndProcessorMonolithic processor(voice("speaker"));
    EXPECT_EQ(processor.getParameterId("speaker_id"), 100);
    EXPECT_EQ(processor.getParameterId("Speaker_id"), -1);
    EXPECT_EQ(processor.getParameterId("seed"), -1);
    ASSERT_EQ(processor.getParameterDescriptors().size(), 1u);
    const ParameterDescriptor& described = processor.getParameterDescriptors()[0];
    EXPECT_EQ(described.name, "speaker_id");
    EXPECT_EQ(described.defaultValue, 1.0f);
    EXPECT_EQ(described.minValue, 1.0f);
    EXPECT_EQ(described.maxValue, 200.0f);
    EXPECT_TRUE(described.isPublic);
    const std::vector<float> input = twoTones(rate / 2);
    const std::vector<float> first = run(processor, input, hop);
    processor.setParameter(100, 3.7f);  // truncated to speaker 3
    EXPECT_EQ(processor.getContext().config().speakerId.load(), 3);
    processor.setParameter(7, 50.0f);
    EXPECT_EQ(processor.getContext().config().speakerId.load(), 3) << "other ids are ignored";
    const std::vector<float> second = run(processor, input, hop);
    EXPECT_NEAR(amplitudeAt(first, rate / 4, 4800, 6000), 0.1, 0.006);
    EXPECT_NEAR(amplitudeAt(second, rate / 4, 4800, 6000), 0.3, 0.018);

    // Without a speaker in its configuration the voice describes no parameter and never writes the input.
    KsAiEndToEndProcessorMonolithic plain(voice("identity"));
    EXPECT_TRUE(plain.getParameterDescriptors().empty());
    EXPECT_EQ(plain.getParameterId("speaker_id"), 100);
}

TEST_F(EndToEndVoice, TheGraphNodesMapTheSpeakerTo300) {
    kestrane::core::nodes::VAudioNodeAiEndToEndMonolithic inline_(48000, fixture("endtoend").string(), "e2e_speaker");
    kestrane::core::nodes::VAudioNodeAiEndToEndConsumerProducer worker(48000, fixture("endtoend").string(),
                                                                       "e2e_speaker");
    EXPECT_EQ(inline_.getTypeName(), "VAudioNodeAiEndToEndMonolithic");
    EXPECT_EQ(worker.getTypeName(), "VAudioNodeAiEndToEndConsumerProducer");
    EXPECT_EQ(worker.getVersion(), "1.0.1");
    for (kestrane::core::nodes::FAudioNode* node : {static_cast<kestrane::core::nodes::FAudioNode*>(&inline_),
                                             static_cast<kestrane::core::nodes::FAudioNode*>(&worker)}) {
        ASSERT_EQ(node->getParameterId("speaker_id"), 300);
        node->setParameter(300, 2.0f);
    }
    EXPECT_EQ(inline_.processor()->getContext().config().speakerId.load(), 2);
    EXPECT_EQ(worker.processor()->getContext().config().speakerId.load(), 2);
}

// The worker runs the same frames as the inline form: fed a block at a time, and given the time to keep up,
// it delivers the same samples.
TEST_F(EndToEndVoice, InlineAndWorkerFormsGiveTheSameOutput) {
    KsAiEndToEndProcessorMonolithic inline_(voice("identity"));
    KsAiEndToEndProcessorConsumerProducer worker(voice("identity"));
    worker.start();
    const auto [fromInline, fromWorker] =
        kestrane::ai::testing::runInlineAndWorker(inline_, worker, twoTones(rate / 2), hop, 1024);
    worker.stop();
    ASSERT_GT(fromWorker.size(), rate / 4);
    ASSERT_GE(fromInline.size(), fromWorker.size());
    EXPECT_TRUE(std::equal(fromWorker.begin(), fromWorker.end(), fromInline.begin()));
}

TEST_F(EndToEndVoice, TheInverseTransformDeliversTheMiddleFrameOnceBothHistoriesAreFull) {
    KsAiEndToEndContext context(voice("identity"));
    KsAiEndToEndIStftNode node(context);
    EXPECT_EQ(node.frameShift(), 256u);
    EXPECT_EQ(node.columnCount(), 193u);
    EXPECT_EQ(node.outputLength(), 784u);
    EXPECT_EQ(node.blockStart(), 264u);
    // Magnitude 1 and phase 0 in bin 0 of every column: a constant of 1/12.
    std::vector<std::vector<float>> magnitude(9, std::vector<float>(65, 0.0f)), phase = magnitude;
    std::fill(magnitude[0].begin(), magnitude[0].end(), 1.0f);
    std::fill(context.outputBlock().begin(), context.outputBlock().end(), 7.0f);
    context.spectrumHistory().push(magnitude);
    context.phaseHistory().push(phase);
    node.process(context);
    EXPECT_EQ(context.outputBlock()[0], 7.0f) << "not yet full: the block stays as it was";
    context.spectrumHistory().push(magnitude);
    context.phaseHistory().push(phase);
    node.process(context);
    EXPECT_NE(context.outputBlock()[0], 7.0f) << "full after the second: the block is written";
    // Once the history's zero frame is gone, all three frames agree.
    context.spectrumHistory().push(magnitude);
    context.phaseHistory().push(phase);
    node.process(context);
    ASSERT_EQ(context.outputBlock().size(), 256u);
    for (const float sample : context.outputBlock()) {
        ASSERT_NEAR(sample, 1.0f / 12.0f, 1e-6);
    }
    for (auto& row : magnitude) {
        std::fill(row.begin(), row.end(), 0.0f);
    }
    for (int i = 0; i < 3; ++i) {
        context.spectrumHistory().push(magnitude);
        context.phaseHistory().push(phase);
    }
    node.process(context);
    EXPECT_TRUE(std::all_of(context.outputBlock().begin(), context.outputBlock().end(), [](float v) { return v == 0.0f; }));
}

// What the configuration says of the network is checked against the network itself, and sizes the chain
// cannot serve are refused, before any buffer is sized from them.
TEST_F(EndToEndVoice, AVoiceThatDoesNotFitItsNetworkOrTheChainIsRefusedNamingWhy) {
    struct Case {
        const char* kind;
        std::string failure;
    };
    const Case cases[] = {
        {"wrong_mels", "KsAiEndToEndOnnxNode => the mel frame (input 0) must hold exactly 64 floats"},
        {"wrong_index", "KsAiEndToEndOnnxNode => the spectrum frame is output 5 of a model with 3 outputs"},
        {"wrong_state", "KsAiEndToEndOnnxNode => a state (output 2) must hold exactly 80 floats"},
        {"missing_target", "kestrane::ai::locateTensorIndex => can't find no_such_input"},
        {"wrong_hop",
         "class kestrane::error::KsParseError: Error while parsing config: spectrum frames of 9 bins and 65 timesteps at "
         "hop_size 320 are not served: 9 bins with 65 timesteps at hop_size 256, or 81 at 320\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        try {
            KsAiEndToEndProcessorMonolithic processor(voice(c.kind));
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& refusal) {
            EXPECT_EQ(std::string(refusal.what()), c.failure);
        }
    }
}

}  // namespace end_to_end_voice_test
