/*
 * Exercises the block-processing core with a toy voice, and then its output policies and node
 * lists on their own. A processor takes the caller's block, converts it to the model rate if the
 * rates differ, queues it in the input ring and runs a frame for each hop once a whole window is
 * there. Results overwrite the block, and process returns the number of samples delivered, or 0
 * when there are none yet. The policy tests skip the processor and work directly on the rings of a
 * ToyContext, where a pull either fills a block or reports a shortfall. The strategy tests use a
 * small context that records which nodes ran.
 */
#include "kestrane/ai/KsAiResampler.hpp"
#include "kestrane/ai/KsAiStrategyBase.hpp"
#include "kestrane/ai/OutputBufferPolicies.hpp"
#include "kestrane/testing/AiToyVoice.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace processor_core_test {

using namespace kestrane::ai;
using namespace kestrane::ai::testing;

TEST(ProcessorCore, ASineThroughTheModelRateComesBackAsTheSameSine) {
    // 48 kHz engine, 24 kHz model: resampled on the way in and on the way out.
    ToyMonolithic processor(ToySettings{});
    // One second of input. The loop feeds whole blocks only: 187 of them, with the last 128
    // samples left out.
    const std::vector<float> input = sine(1000, 48000, 48000);
    std::vector<float> output;
    std::size_t silentBlocks = 0;
    for (std::size_t at = 0; at + 256 <= input.size(); at += 256) {
        std::vector<float> block(input.begin() + at, input.begin() + at + 256);
        if (processor.process(block.data(), block.size()) == 0) {
            // The converters settle within the first 100 ms; after that every block has output.
            EXPECT_LT(at, 4800u) << "a gap in the steady state";
            // A block that returned 0 is kept out of the output, since it still holds input and
            // would break the sine that is checked at the end.
            ++silentBlocks;
            continue;
        }
        output.insert(output.end(), block.begin(), block.end());
    }
    // The window (480 model samples = 960 engine samples) and the converters' delay before the first block.
    EXPECT_GE(silentBlocks, 4u);
    // The first three blocks bring 768 samples, too few for a window of 960, and the converters'
    // delay has to cost at least one block more. Seven blocks are 1792 samples, well inside the
    // 4800 allowed for settling.
    EXPECT_LE(silentBlocks, 7u);
    expectTheInputSine(output);
}

TEST(ProcessorCore, EqualRatesQueueTheCallersSamplesUnchanged) {
    ToyMonolithic processor(ToySettings{.engineRate = 24000, .modelRate = 24000, .window = 256, .hop = 128});
    // A ramp gives each sample its own value, so a shift by a single sample would show.
    std::vector<float> stream(1024);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        stream[i] = static_cast<float>(i);
    }
    std::vector<float> block(stream.begin(), stream.begin() + 128);
    EXPECT_EQ(processor.process(block.data(), 128), 0u) << "no run until a window is queued";
    EXPECT_EQ(block[5], 5.0f) << "left untouched";
    block.assign(stream.begin() + 128, stream.begin() + 256);
    ASSERT_EQ(processor.process(block.data(), 128), 128u);
    // The second call completes the window of 256 and one hop of 128 comes out. It is the first
    // block again: the output runs one block behind the input.
    EXPECT_EQ(block, std::vector<float>(stream.begin(), stream.begin() + 128));
    EXPECT_FALSE(processor.hasInputOverrun());
}

TEST(ProcessorCore, OneCallRunsFramesUntilTheBlockIsCoveredAndLeavesTheRest) {
    // The first call queues 48 samples, less than the window of 64, so nothing runs. The second
    // makes it 96, and frames start with 96, 80 and 64 queued, each taking 16 off. The 48 left
    // over are too few for another window and wait for the next call.
    ToyMonolithic processor(ToySettings{.engineRate = 24000, .modelRate = 24000, .window = 64, .hop = 16});
    const ToyContext& context = processor.getContext();
    std::vector<float> block(48, 1.0f);
    EXPECT_EQ(processor.process(block.data(), 48), 0u);
    block.assign(48, 2.0f);
    EXPECT_EQ(processor.process(block.data(), 48), 48u);
    EXPECT_EQ(context.frames.load(), 3) << "three hops of 16 cover 48";
    EXPECT_EQ(processor.getMutableContext().audioRing().input().size(), 96u - 48u);
}

TEST(ProcessorCore, ABlockLargerThanTheRingIsAnOverrunNotAnOverflow) {
    // 8 kHz engine to a 48 kHz model: a 4096-sample block becomes 24576 samples, more than the ring holds.
    ToyMonolithic processor(ToySettings{.engineRate = 8000, .modelRate = 48000, .ringCapacity = 10240});
    std::vector<float> block(4096, 0.25f);
    // The overrun is reported through the return value and the flag, not by an exception.
    EXPECT_EQ(processor.process(block.data(), block.size()), 0u);
    EXPECT_TRUE(processor.hasInputOverrun());
    std::vector<float> small(256, 0.25f);
    // 256 samples become 1536, which fit in the ring, so this call clears the flag: it speaks for
    // the latest call, not for the whole stream.
    processor.process(small.data(), small.size());
    EXPECT_FALSE(processor.hasInputOverrun());
}

TEST(ProcessorCore, OutputCountEstimatesCarryTheFractions) {
    struct Case {
        float ratio;
        std::size_t block;
        std::vector<std::size_t> estimates;
    };
    // An estimate is the whole part of block times ratio, plus one when the carried fractions
    // exceed 1. With ratio 0.5 and blocks of 3, each call adds 1.5: the first gives 1 and carries
    // 0.5, the second gives 1 and carries exactly 1.0, the third reaches 1.5, gives 2 and carries
    // 0.5 on.
    const Case cases[] = {
        {0.5f, 3, {1, 1, 2, 1, 2, 1}},  // carry 0.5, 1.0 (kept), 1.5 (carried)
        {2.0f, 256, {512, 512, 512}},
        {0.5f, 256, {128, 128}},
        {44100.0f / 48000.0f,
         256,
         {235, 235, 235, 235, 235, 236, 235, 235}},  // 0.2 a block; 1.0 in float is a hair above
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        // The carry lives in the estimator, so each case needs a new one to start from zero.
        OutputCountEstimator estimator(c.ratio);
        std::vector<std::size_t> estimates;
        for (std::size_t i = 0; i < c.estimates.size(); ++i) {
            estimates.push_back(estimator.estimate(c.block));
        }
        EXPECT_EQ(estimates, c.estimates);
    }
    // Over many blocks the sum stays within one sample of the exact length.
    OutputCountEstimator estimator(44100.0f / 48000.0f);
    std::size_t sum = 0;
    for (int i = 0; i < 10000; ++i) {
        sum += estimator.estimate(256);
    }
    // The exact length is about 2352000. Dropping the 0.2 of each block instead of carrying it
    // would fall some 2000 samples short, far outside the tolerance of 3.56, whose second part
    // leaves room for float rounding in the ratio.
    EXPECT_NEAR(static_cast<double>(sum), 10000 * 256 * (44100.0f / 48000.0f), 1.0 + 10000 * 256 * 1e-6);
}

TEST(ProcessorCore, AMonolithicProcessorHasNoOutputBufferPolicy) {
    ToyMonolithic processor(ToySettings{});
    KsAiLogger::instance().setThreshold(2);
    ::testing::internal::CaptureStderr();
    processor.setOutputBufferPolicy(1);
    // The logger is a single shared instance, so the threshold is set to 0 again before the check;
    // otherwise the tests that follow would run with 2.
    KsAiLogger::instance().setThreshold(0);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "KsAiProcessorMonolithic::setOutputBufferPolicy called, but no output buffer policy applies to this kind of "
        "processor\n");
}

// ---- Policies ----

// The lines the policies queued, as the engine's log receives them, one text line each.
std::string flushedConsole() {
    // The capture has to exist before the flush, or the lines would go past it. The step checks
    // count on the flush emptying the queue, so that a call returns just what was queued since the
    // last one.
    EngineLogCapture log;
    AiConsole::flush();
    std::string lines;
    for (const std::string& line : log.lines()) {
        lines += line + "\n";
    }
    return lines;
}

TEST(OutputBufferPolicies, TheDynamicPolicyBuffersAfterEveryShortfall) {
    ToyContext context(ToySettings{});
    OutputBufferPolicyDynamic<ToyContext> policy(1024, 4096, 4096);
    kestrane::core::FloatRing& output = context.audioRing().output();
    std::vector<float> block(256);
    const std::vector<float> queued(256, 0.5f);
    // Writes whole blocks of 256, so the amounts in the steps must be multiples of 256; others
    // would be rounded up.
    auto queue = [&](std::size_t samples) {
        for (std::size_t i = 0; i < samples; i += 256) {
            output.write(queued.data(), 256);
        }
    };
    // queueBefore is written once, ahead of the repeated pulls. The target, the buffering state
    // and the printed lines are compared after the last of them.
    struct Step {
        int times;
        std::size_t queueBefore;
        std::size_t expected;
        std::size_t target;
        bool buffering;
        const char* printed;
    };
    // The steps share one policy and one ring, so their order matters. While buffering, a pull
    // gives 0 until the target is queued. At 2560 the first pull succeeds and leaves 2304, which
    // are the nine pulls of the third step. The next pull finds the ring empty, raises the target
    // to 4096 and buffers again. Then 4096 queued give one pull and fifteen more, and the last
    // shortfall finds the target already at its maximum.
    const Step steps[] = {
        {1, 2304, 0, 2560, true, ""},  // buffering: 2560 needed, 2304 queued
        {1, 256, 256, 2560, false, "Buffer full, deactivating buffering\n"},
        {9, 0, 256, 2560, false, ""},  // streaming while a block is there
        {1, 0, 0, 4096, true,
         "Increasing the buffer size to 4096 to prevent further dropouts\nDropout detected, activate buffering\n"},
        {1, 2048, 0, 4096, true, ""},  // still buffering: nothing new
        {1, 2048, 256, 4096, false, "Buffer full, deactivating buffering\n"},
        {15, 0, 256, 4096, false, ""},
        {1, 0, 0, 4096, true, "Dropout detected, activate buffering\n"},  // at the maximum: no increase
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        queue(steps[i].queueBefore);
        for (int time = 0; time < steps[i].times; ++time) {
            EXPECT_EQ(policy.pull(context, block.data(), 256), steps[i].expected);
        }
        EXPECT_EQ(policy.target(), steps[i].target);
        EXPECT_EQ(policy.buffering(), steps[i].buffering);
        EXPECT_EQ(flushedConsole(), steps[i].printed);
    }
}

TEST(OutputBufferPolicies, TheDynamicTargetFallsAfter1720CallsWithoutAShortfall) {
    for (const std::size_t start : {std::size_t{2560}, std::size_t{4096}}) {
        SCOPED_TRACE(start);
        ToyContext context(ToySettings{});
        OutputBufferPolicyDynamic<ToyContext> policy(1024, 4096, 4096);
        std::vector<float> block(256);
        const std::vector<float> queued(4096, 0.5f);
        if (start == 4096) {  // one shortfall first raises the target
            context.audioRing().output().write(queued.data(), 2560);
            // The 2560 samples just meet the starting target and give ten pulls; the eleventh
            // finds nothing, raises the target to 4096 and ends the loop.
            while (policy.pull(context, block.data(), 256) == 256) {}
        }
        // Throws away the lines from the preparation, so that printed holds those of the counted
        // calls alone.
        flushedConsole();
        ASSERT_EQ(policy.target(), start);
        std::string printed;
        for (int call = 0; call < 1720; ++call) {
            context.audioRing().output().write(queued.data(), 256);
            // A policy that is buffering would answer 0 and spoil the count, so the queue is
            // filled to 4096, enough for either start. On the first call it holds 256 and gets
            // 3840 more. After that each call writes as much as it pulls.
            if (policy.buffering()) {
                context.audioRing().output().write(queued.data(), 4096 - context.audioRing().output().size());
            }
            ASSERT_EQ(policy.pull(context, block.data(), 256), 256u) << call;
            printed += flushedConsole();
        }
        EXPECT_EQ(policy.target(), 1024u);
        EXPECT_NE(printed.find("1720 frames without dropouts, lowering buffer size to 1024\n"), std::string::npos)
            << printed;
    }
}

TEST(OutputBufferPolicies, DiscardDropsTheOldestInputOnlyAboveTheThreshold) {
    struct Case {
        std::size_t queued;
        std::size_t dropout;
        std::size_t threshold;
        std::size_t left;
    };
    // The dropout's length is cut from the queue only if at least the threshold is left
    // afterwards: 1792 - 256 = 1536 passes, 1791 - 256 = 1535 does not. In the last case the queue
    // is shorter than the dropout, where an unsigned 100 - 256 would wrap to a huge number and
    // pass any threshold.
    const Case cases[] = {
        {1791, 256, 1536, 1791},           {1792, 256, 1536, 1536}, {20000, 256, 2 * 256 + 1024, 19744},
        {1500, 256, 2 * 256 + 1024, 1500}, {100, 256, 0, 100},  // fewer queued than the dropout
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        ToyContext context(ToySettings{.ringCapacity = 20480});
        const std::vector<float> samples(c.queued, 0.1f);
        context.audioRing().input().write(samples.data(), samples.size());
        AudioDropoutPolicyDiscard<ToyContext>(c.threshold).onDropout(context, c.dropout);
        EXPECT_EQ(context.audioRing().input().size(), c.left);
    }
}

TEST(OutputBufferPolicies, TheRegistryKnowsTheStandardAndTheDynamicPolicy) {
    OutputBufferPolicyRegistry<ToyContext> registry(1024, 4096, 4096);
    EXPECT_EQ(registry.currentPolicy().getName(), "Standard");
    EXPECT_EQ(registry.policy(1).getName(), "Dynamic Buffer");
    EXPECT_FALSE(registry.isRegistered(2));
    try {
        // Asking for an id that has no policy throws with the id in the message, while
        // isRegistered answers without throwing. ADD_FAILURE is reached only if the call returns.
        registry.policy(-1);
        ADD_FAILURE();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "No output buffer policy registered for id -1");
    }
}

// ---- Node-list strategies ----

struct ListContext {
    // Names in the order of the calls; a reset is entered with "reset " in front.
    std::vector<std::string> ran;
};

// Does no audio work: it writes its name into the context when it is run or reset, and states a
// fixed input size for the strategy to compare.
class NamedNode : public kestrane::ai::KsAiNode<ListContext> {
public:
    NamedNode(std::string name, std::size_t required) : KsAiNode(std::move(name)), required_(required) {}
    void process(ListContext& context) override { context.ran.push_back(name()); }
    void reset(ListContext& context) override { context.ran.push_back("reset " + name()); }
    std::size_t getRequiredInputSize(const ListContext&) const override { return required_; }

private:
    std::size_t required_;
};

// Knows "window" (id 0, needs 480) and "gain" (id 1, needs 64); "ghost" (id 7) has no creator.
struct ListNodeFactory {
    // Every name but the two known ones maps to 7, so the lookup itself does not fail; the
    // exception comes from create.
    int idOf(const std::string& name) const { return name == "window" ? 0 : name == "gain" ? 1 : 7; }
    std::unique_ptr<kestrane::ai::KsAiNode<ListContext>> create(int id, ListContext&) const {
        if (id == 0) {
            return std::make_unique<NamedNode>("window", 480);
        }
        if (id == 1) {
            return std::make_unique<NamedNode>("gain", 64);
        }
        throw std::runtime_error("Unable to find a type registered for ID " + std::to_string(id));
    }
};

TEST(NodeListStrategy, RunsItsNodesInOrderAndNeedsTheLargestInput) {
    ListContext context;
    kestrane::ai::KsAiStrategyBase<ListNodeFactory, ListContext> strategy(context, {"gain", "window", "gain"});
    // The largest need decides, not the sum or the last node: of 64, 480 and 64 it is 480. The
    // same name may be listed twice and then runs twice.
    EXPECT_EQ(strategy.requiredInputSize, 480u);
    strategy.process(context);
    strategy.reset(context);
    EXPECT_EQ(context.ran,
              (std::vector<std::string>{"gain", "window", "gain", "reset gain", "reset window", "reset gain"}));
    try {
        // The nodes are made while the strategy is constructed, so an unknown one fails here and
        // not at the first process call.
        kestrane::ai::KsAiStrategyBase<ListNodeFactory, ListContext> broken(context, {"gain", "ghost"});
        ADD_FAILURE();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Unable to find a type registered for ID 7");
    }
}

}  // namespace processor_core_test
