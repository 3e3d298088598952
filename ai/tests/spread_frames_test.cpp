#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AiToyVoice.hpp"
#include "kestrane/testing/AiWorkerRun.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace kestrane::ai;
using namespace kestrane::ai::testing;

// The toy chain in four steps: each step counts itself, and the last one makes the frame.
class SteppedToyStrategy : public ToyStrategy {
public:
    using ToyStrategy::ToyStrategy;
    static constexpr std::size_t steps = 4;

    std::size_t stepCount() const { return steps; }
    void processStep(ToyContext& context, std::size_t step) {
        ++stepsRun;
        if (step + 1 == steps) {
            ToyStrategy::process(context);
        }
    }

    std::size_t stepsRun = 0;
};

class SteppedToy : public ToyProcessor<KsAiProcessorMonolithic<SteppedToyStrategy>> {
public:
    using ToyProcessor::ToyProcessor;
    std::size_t stepsRun() { return strategy().stepsRun; }
};

// A hop of 5 ms under engine blocks of 5.33 ms: one block in fifteen completes two hops of input.
constexpr ToySettings shortHops{.engineRate = 48000, .modelRate = 32000, .window = 320, .hop = 160};

std::vector<float> delivered(auto& processor, const std::vector<float>& input, std::size_t block,
                             std::vector<std::size_t>* stepsPerBlock = nullptr) {
    std::vector<float> out;
    for (std::size_t at = 0; at + block <= input.size(); at += block) {
        std::vector<float> samples(input.begin() + static_cast<std::ptrdiff_t>(at),
                                   input.begin() + static_cast<std::ptrdiff_t>(at + block));
        std::size_t before = 0;
        if constexpr (requires { processor.stepsRun(); }) {
            before = processor.stepsRun();
        }
        if (processor.process(samples.data(), block) == block) {
            out.insert(out.end(), samples.begin(), samples.end());
        }
        if constexpr (requires { processor.stepsRun(); }) {
            stepsPerBlock->push_back(processor.stepsRun() - before);
        }
    }
    return out;
}

// The two streams agree as far as both go.
void expectSameStream(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()));
}

// No block runs more than its share of steps (1.07 frames of 4 steps: 5), where an unspread block now and
// then runs two whole frames; the output is the same stream, one frame later.
TEST(SpreadFrames, BlocksThatDoNotLineUpWithHopsRunTheirShareOfStepsAndTheSameStream) {
    const std::vector<float> input = sine(440.0, 48000, 48000);
    SteppedToy stepped(shortHops);
    ToyMonolithic whole(shortHops);
    std::vector<std::size_t> steps;
    const std::vector<float> spread = delivered(stepped, input, 256, &steps);
    const std::vector<float> unspread = delivered(whole, input, 256);
    ASSERT_GT(spread.size(), input.size() / 2);
    ASSERT_LT(spread.size(), unspread.size()) << "it answers later";
    EXPECT_TRUE(std::equal(spread.begin(), spread.end(), unspread.begin()));
    const auto firstOutputBlock = static_cast<std::ptrdiff_t>((input.size() - spread.size()) / 256);
    EXPECT_LE(*std::max_element(steps.begin() + firstOutputBlock, steps.end()), 5u);
}

// Blocks of whole hops need no room: the output comes when the unspread form's does.
TEST(SpreadFrames, BlocksOfWholeHopsAnswerAsSoonAsBefore) {
    const std::vector<float> input = sine(440.0, 48000, 24000);
    SteppedToy stepped(shortHops);
    ToyMonolithic whole(shortHops);
    std::vector<std::size_t> steps;
    EXPECT_EQ(delivered(stepped, input, 240, &steps), delivered(whole, input, 240));
}

// The Lumbra voice at 32 kHz behind a 48 kHz engine of 256-sample blocks: spread inline, it says what its
// worker says.
TEST(SpreadFrames, AnInlineLumbraVoiceSpreadOverBlocksSaysWhatItsWorkerSays) {
    useTestModelKeys();
    LumbraNodeSettings settings;
    settings.sampleRate = 48000;
    settings.modelPath = fixture("lumbra");
    settings.modelDescriptor = "lumbra32";
    LumbraProcessorMonolithic inline_(settings);
    LumbraProcessorConsumerProducer worker(settings);
    worker.start();
    const std::vector<float> speech = kestrane::testing::spokenPhrase("hello", 48000, 0.1, 0.0);
    const std::size_t window = worker.getMutableContext().inputWindow().size();
    const auto [fromInline, fromWorker] = runInlineAndWorker(inline_, worker, speech, 256, window);
    worker.stop();
    ASSERT_GT(fromInline.size(), speech.size() / 2);
    expectSameStream(fromInline, fromWorker);
}

// A third-generation voice the same way: fed 256-sample blocks, spread, it says what it says fed blocks
// of one hop (240 samples at 48 kHz), which need no spreading.
TEST(SpreadFrames, AnInlineThirdGenerationVoiceSaysTheSameSpreadOrNot) {
    useTestModelKeys();
    DoZudu3NodeSettings settings;
    settings.sampleRate = 48000;
    settings.modelPath = fixture("dozudu3");
    settings.modelDescriptor = "dozudu3_v4_default";
    KsAiDoZudu3ProcessorMonolithic spread(settings), whole(settings);
    const std::vector<float> speech = kestrane::testing::spokenPhrase("hello", 48000, 0.1, 0.0);
    const std::vector<float> fromSpread = delivered(spread, speech, 256), fromWhole = delivered(whole, speech, 240);
    ASSERT_GT(fromSpread.size(), speech.size() / 2);
    expectSameStream(fromSpread, fromWhole);
    EXPECT_TRUE(std::any_of(fromSpread.begin(), fromSpread.end(), [](float v) { return v != 0.0f; }));
}

}  // namespace
