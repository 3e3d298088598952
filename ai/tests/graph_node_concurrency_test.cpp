/*
 * Drives an AI audio node, built on a toy processor, from the test thread, which stands in for the
 * audio thread and feeds blocks of 64 samples. The fixture registers an event service that adds up
 * reported dropouts, and captures the engine log. Model changes finish in the background, so a
 * test that asks for one keeps feeding blocks until the node no longer reports a pending load.
 * Parameter ids, passthrough, processor replacement, failed loads and recovery from unusable
 * samples are checked through the node's public calls.
 */
#include "kestrane/ai/VAudioNodeAiBase.hpp"
#include "kestrane/core/ServiceRegistry.hpp"
#include "kestrane/testing/AiToyVoice.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace kestrane::ai::testing;
using ToyNode = kestrane::core::nodes::VAudioNodeAiBase<ToyMonolithic, ToySettings>;
using kestrane::core::AiNodeHealthRecord;

// Equal rates leave nothing to resample, and a window and hop of 64 match the fixture's block, so
// each block in can give one block out. Tests that need start-up silence widen only the window:
// 256 samples take four blocks of 64 to fill, so three blocks stay silent.
constexpr ToySettings equalRates{.engineRate = 24000, .modelRate = 24000, .window = 64, .hop = 64};

ToySettings described(std::string descriptor) {
    ToySettings settings = equalRates;
    settings.modelDescriptor = std::move(descriptor);
    return settings;
}

class RecordingEvents : public kestrane::core::IEventSystemService {
public:
    void postEvent(std::int32_t, const kestrane::core::EventPayload& payload) override {
        // std::get throws std::bad_variant_access if the payload holds another type, so an event
        // that is no health report can't be added in by mistake.
        const auto& report = std::get<AiNodeHealthRecord>(payload);
        dropouts += report.dropoutCount;
    }
    std::int64_t dropouts = 0;
};

class AiGraphNode : public ::testing::Test {
protected:
    AiGraphNode() {
        kestrane::core::ServiceRegistry::registerService<kestrane::core::IEventSystemService>(&events);
        // Taking the lifecycle events empties their list. The result is dropped on purpose: events
        // left by an earlier test would otherwise break the exact comparisons with "built first"
        // and the like.
        ToyLifecycle::taken();
    }
    // The destructor body runs before the members are destroyed, so the registry gives up its
    // pointer while events still exists.
    ~AiGraphNode() override { kestrane::core::ServiceRegistry::remove<kestrane::core::IEventSystemService>(&events); }

    // One block of a ramp through the node; what came out.
    std::vector<float> block(ToyNode& node) {
        std::vector<float> samples(64);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The ramp climbs from 0 to 0.499 and wraps at 500. It runs on from block to block
            // through next_, so a test that needs the same input twice has to set next_ back.
            samples[i] = 0.001f * static_cast<float>(next_++ % 500);
        }
        // The node works in place: the vector that carried the ramp in carries the output back.
        node.processMono(samples.data(), samples.size());
        return samples;
    }
    // Blocks until the node runs the model last asked for.
    void awaitSwitch(ToyNode& node) {
        // The deadline turns a load that never finishes into a failed test instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (node.isModelLoadPending() && std::chrono::steady_clock::now() < deadline) {
            // Sleeping alone isn't enough: the processor is exchanged on the audio side, so this
            // thread must go on processing blocks while it waits.
            block(node);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fatal assertion returns from this helper only. The calling test carries on after a
        // timeout, so its later checks may fail as a consequence.
        ASSERT_FALSE(node.isModelLoadPending());
    }

    RecordingEvents events;
    EngineLogCapture log;
    std::size_t next_ = 0;
};

TEST_F(AiGraphNode, WithoutAModelTheNodePassesAudioUnchanged) {
    ToyNode node(24000, described(""));
    std::vector<float> samples{0.1f, -0.2f, 0.3f};
    node.processMono(samples.data(), samples.size());
    EXPECT_EQ(samples, (std::vector<float>{0.1f, -0.2f, 0.3f}));
    // With no model loaded a processor's parameter name gets the placeholder id 4. The same name
    // gives 200 once a model is there, so an id asked for too early must not be kept.
    EXPECT_EQ(node.getParameterId("gain"), 4);
    EXPECT_EQ(node.setParameter(4, 1.0f), 4);
    // Log lines are queued, so they have to be flushed before the capture can be searched for
    // them.
    kestrane::core::EngineLog::flushQueued();
    EXPECT_TRUE(log.contains("VAudioNodeAiBase<TProcessor>::getVariable => unloaded model, returning placeholder"));
    EXPECT_TRUE(
        log.contains("VAudioNodeAiBase<TProcessor>::setValue => unloaded model placeholder received, skipping value"));
    EXPECT_EQ(node.getTypeName(), "VAudioNodeAiBase");
    EXPECT_EQ(node.getVersion(), "1.0.1");
}

TEST_F(AiGraphNode, ParameterNamesMapTo200PlusTheProcessorsId) {
    ToyNode node(24000, described("toy"));
    EXPECT_EQ(node.getParameterId("health_checker_interval"), 2);
    EXPECT_EQ(node.getParameterId("model_descriptor"), 3);
    EXPECT_EQ(node.getParameterId("gain"), 200);
    EXPECT_EQ(node.getParameterId("no such parameter"), -1);
    EXPECT_EQ(node.getParameterId("enabled"), 0);
    // An unknown id gives -1 for a string parameter, whereas the numeric setter below returns even
    // an id it ignores.
    EXPECT_EQ(node.setParameterString(5, "x"), -1);

    block(node);
    // The second block is the reference at the initial gain: samples 64 to 127 of the ramp.
    const std::vector<float> unity = block(node);
    EXPECT_EQ(node.setParameter(200, 0.5f), 200);
    EXPECT_EQ(node.setParameter(201, 9.0f), 201) << "an id the processor never handed out is ignored";
    EXPECT_EQ(node.setParameter(1 << 30, 9.0f), 1 << 30);
    next_ -= 64;  // the same input again
    const std::vector<float> halved = block(node);
    // Without this check two silent blocks would pass the comparison below, as 0 equals half of 0.
    ASSERT_GT(unity[10], 0.0f);
    for (std::size_t i = 0; i < halved.size(); ++i) {
        // The exact half also shows that the two writes of 9.0 to unknown ids did not reach the
        // gain.
        EXPECT_FLOAT_EQ(halved[i], 0.5f * unity[i]) << i;
    }
}

TEST_F(AiGraphNode, ANewDescriptorIsBuiltOffTheAudioThreadBeforeTheOldProcessorGoes) {
    ToySettings first = described("first");
    first.window = 256;  // a new processor is silent for three blocks
    ToyNode node(24000, first);
    EXPECT_EQ(node.processor()->getContext().builtOn, std::this_thread::get_id())
        << "the creating thread builds the first";
    node.setParameter(2, 0.0f);  // a report every block
    // Five blocks carry the first processor past its three silent ones, so the node has delivered
    // output before the exchange. The dropout check further down depends on that.
    for (int i = 0; i < 5; ++i) {
        block(node);  // output starts at the fourth
    }
    EXPECT_EQ(ToyLifecycle::taken(), std::vector<std::string>{"built first"});

    EXPECT_EQ(node.setParameterString(3, "second"), 3);
    awaitSwitch(node);
    const std::thread::id builtOn = node.processor()->getContext().builtOn;
    // A different thread id proves that the replacement was not built inside processMono, where it
    // would have held up the audio.
    EXPECT_NE(builtOn, std::this_thread::get_id());
    // The old processor is destroyed on the loading thread after the audio thread let it go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> lifecycle;
    // The pending flag can clear before the old processor is gone, so the events are polled for.
    // Each call hands over only what is new, hence the collecting; the comparison below then also
    // fixes the order, built before destroyed.
    while (lifecycle.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        for (std::string& event : ToyLifecycle::taken()) {
            lifecycle.push_back(std::move(event));
        }
    }
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"built second", "destroyed first"}));
    // The new processor's start-up silence counts: output had started.
    EXPECT_GT(events.dropouts, 0);

    EXPECT_EQ(node.setParameterString(3, "second"), 3);
    EXPECT_FALSE(node.isModelLoadPending()) << "the same text loads nothing";
}

TEST_F(AiGraphNode, SilenceBeforeTheFirstOutputIsNoDropout) {
    ToySettings wide = described("toy");
    wide.window = 256;  // three silent blocks of 64 before the first frame
    ToyNode node(24000, wide);
    node.setParameter(2, 0.0f);
    for (int i = 0; i < 3; ++i) {
        // The comparison is exact: the silent blocks must be overwritten with zeros and not let
        // the input ramp through.
        EXPECT_EQ(block(node), std::vector<float>(64, 0.0f));
    }
    for (int i = 0; i < 10; ++i) {
        block(node);
    }
    EXPECT_EQ(events.dropouts, 0);
}

TEST_F(AiGraphNode, AFailedLoadKeepsTheProcessorAndAnEmptyDescriptorUnloads) {
    ToyNode node(24000, described("toy"));
    node.setParameterString(3, "broken");
    // A failed load also ends the pending state, so this wait returns although no new processor
    // arrives.
    awaitSwitch(node);
    kestrane::core::EngineLog::flushQueued();
    EXPECT_TRUE(log.contains("VAudioNodeAiBase => could not load the model \"broken\": broken toy model"));
    ASSERT_NE(node.processor(), nullptr);

    node.setParameterString(3, "");
    awaitSwitch(node);
    EXPECT_EQ(node.processor(), nullptr);
    std::vector<float> samples{0.25f, 0.5f};
    node.processMono(samples.data(), samples.size());
    EXPECT_EQ(samples, (std::vector<float>{0.25f, 0.5f}));
}

TEST_F(AiGraphNode, AFailingConstructionReachesTheCreator) {
    // The first processor is built on the creating thread, so its exception can reach the caller.
    // A later load has no caller to throw to, and its failure goes to the log.
    EXPECT_THROW(ToyNode(24000, described("broken")), std::runtime_error);
}

TEST_F(AiGraphNode, NonsenseInputIsGoneWithinASecond) {
    ToyNode node(24000, described("toy"));
    // Of the 64 samples 62 stay NaN; the next two lines add an infinity and a huge finite value,
    // which a plain finiteness test on the input would let through.
    std::vector<float> samples(64, std::numeric_limits<float>::quiet_NaN());
    samples[3] = std::numeric_limits<float>::infinity();
    samples[4] = 1e30f;
    node.processMono(samples.data(), samples.size());
    // 24000 / 64 is 375 blocks, one second of audio. Only the last block is kept and judged, so
    // the node may take that long to recover.
    for (int i = 0; i < 24000 / 64; ++i) {
        samples = block(node);
    }
    for (const float sample : samples) {
        EXPECT_TRUE(std::isfinite(sample));
        EXPECT_LE(std::abs(sample), 1.0f);
    }
}

}  // namespace
