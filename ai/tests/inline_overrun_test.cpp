#include "kestrane/ai/VAudioNodeAiBase.hpp"
#include "kestrane/core/ServiceRegistry.hpp"
#include "kestrane/testing/AiToyVoice.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace kestrane::ai::testing;
using kestrane::core::AiNodeHealthRecord;
using kestrane::core::XrunRecord;

// The toy chain, but every frame whose window starts at a sample above 0.5 takes far longer than a
// block of 4096 samples at 48 kHz lasts (85 ms); the others take microseconds.
class SometimesSlowStrategy : public ToyStrategy {
public:
    using ToyStrategy::ToyStrategy;
    void process(ToyContext& context) {
        if (context.window()[0] > 0.5f) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ToyStrategy::process(context);
    }
};

constexpr std::size_t block = 4096;
constexpr ToySettings oneFramePerBlock{
    .engineRate = 48000, .modelRate = 48000, .window = block, .hop = block, .ringCapacity = 4 * block};

template <class Processor>
using Node = kestrane::core::nodes::VAudioNodeAiBase<Processor, ToySettings>;

class Reports : public kestrane::core::IEventSystemService {
public:
    void postEvent(std::int32_t, const kestrane::core::EventPayload& payload) override {
        const auto& report = std::get<AiNodeHealthRecord>(payload);
        blocks += report.blockCount;
        dropouts += report.dropoutCount;
        for (const XrunRecord& xrun : report.xruns) {
            listedDropouts += xrun.kind == XrunRecord::dropout ? 1 : 0;
        }
    }
    std::uint64_t blocks = 0, dropouts = 0, listedDropouts = 0;
};

class InlineOverrun : public ::testing::Test {
protected:
    InlineOverrun() { kestrane::core::ServiceRegistry::registerService<kestrane::core::IEventSystemService>(&reports); }
    ~InlineOverrun() override {
        kestrane::core::ServiceRegistry::remove<kestrane::core::IEventSystemService>(&reports);
    }

    // Blocks of constant level through a node reporting at every block; the last report.
    template <class Processor>
    void run(const std::vector<float>& levels) {
        Node<Processor> node(48000, oneFramePerBlock);
        node.setParameter(Node<Processor>::healthCheckerIntervalId, 0.0f);
        std::vector<float> samples(block);
        for (const float level : levels) {
            samples.assign(block, level);
            node.processMono(samples.data(), block);
            EXPECT_EQ(samples[0], level) << "every block has its output";
        }
    }

    Reports reports;
};

// An inline block that takes longer than it lasts is a dropout to the device: it is counted and listed as
// one, without counting the block twice.
TEST_F(InlineOverrun, AnInlineBlockSlowerThanItLastsCountsAsADropout) {
    run<ToyProcessor<kestrane::ai::KsAiProcessorMonolithic<SometimesSlowStrategy>>>(
        {0.1f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f, 0.1f});
    EXPECT_EQ(reports.dropouts, 3u);
    EXPECT_EQ(reports.listedDropouts, 3u);
    EXPECT_EQ(reports.blocks, 7u);
}

TEST_F(InlineOverrun, FastInlineBlocksCountNoDropout) {
    run<ToyMonolithic>({0.1f, 0.9f, 0.1f, 0.9f});
    EXPECT_EQ(reports.dropouts, 0u);
}

}  // namespace
