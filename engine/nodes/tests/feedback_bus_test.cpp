/*
 * Exercises numbered channels through which a sending node hands audio to a returning node
 * elsewhere in the graph. A sender writes its block into its channel's ring and moves the write
 * position on; a return reads the latest block, or an older one by its delay, and mixes it with
 * its own input. The order of the process calls decides whether a return hears the current block
 * or the one before. Some tests look into the ring itself to check positions and clearing.
 */
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/nodes/time/FeedbackBus.hpp"
#include "kestrane/nodes/time/VAudioNodeFeedback.hpp"

#include "AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kestrane::core::nodes::FeedbackBus;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeFeedback;
namespace names = kestrane::core::nodes::names;

namespace feedback_bus_test {

constexpr std::size_t block = 256;

// The bus is shared by the whole program, so every test uses channels of its own.
std::unique_ptr<VAudioNodeFeedback> makeNode(FakeEngineServices* engine, int channel, int mode, float rate = 48000.0f) {
    // A null engine is enough for every test but the one about destruction, which needs the slot
    // release queue.
    NodeConstructorContext context;
    context.sampleRate = rate;
    context.engine = engine;
    auto node = std::make_unique<VAudioNodeFeedback>(context);
    setByName(*node, names::feedbackChannel, static_cast<float>(channel));
    setByName(*node, names::feedbackMode, static_cast<float>(mode));
    return node;
}

// Each sample differs from its neighbours, so a return that is off by one frame fails the
// comparison. The highest start used, 0.4, tops out at 0.655, inside full scale.
std::vector<float> ramp(float start) {
    std::vector<float> samples(block);
    for (std::size_t i = 0; i < block; ++i) {
        samples[i] = start + 0.001f * static_cast<float>(i);
    }
    return samples;
}

TEST(FeedbackBus, ReturnWithoutASenderIsSilent) {
    auto receiver = makeNode(nullptr, 10, VAudioNodeFeedback::returnMode);
    // The non-zero input shows that a return replaces its own audio by default rather than adding
    // to it.
    std::vector<float> samples(block, 0.7f);
    receiver->processMono(samples.data(), block);
    EXPECT_EQ(samples, std::vector<float>(block, 0.0f));
}

TEST(FeedbackBus, ReturnUpstreamOfTheSenderHearsThePreviousBlock) {
    auto receiver = makeNode(nullptr, 11, VAudioNodeFeedback::returnMode);
    auto sender = makeNode(nullptr, 11, VAudioNodeFeedback::sendMode);
    std::vector<float> previous(block, 0.0f);
    for (int b = 0; b < 5; ++b) {
        std::vector<float> returned(block, 0.3f);
        // The receiver runs first, so it can only read what the sender wrote in the round before;
        // in round 0 the ring is still empty, hence the zeros.
        receiver->processMono(returned.data(), block);
        EXPECT_EQ(returned, previous) << "block " << b;
        std::vector<float> sent = ramp(0.1f * static_cast<float>(b));
        const std::vector<float> input = sent;
        sender->processMono(sent.data(), block);
        EXPECT_EQ(sent, input);  // a sender passes its audio on
        previous = input;
    }
}

TEST(FeedbackBus, ReturnMixesWithItsInputWithinFullScale) {
    auto sender = makeNode(nullptr, 12, VAudioNodeFeedback::sendMode);
    auto receiver = makeNode(nullptr, 12, VAudioNodeFeedback::returnMode);
    setByName(*receiver, names::feedbackInputLevel, 1.0f);
    setByName(*receiver, names::feedbackReturnLevel, -1.0f);
    std::vector<float> sent(block, 0.8f);
    sender->processMono(sent.data(), block);
    std::vector<float> own(block, -0.6f);
    receiver->processMono(own.data(), block);
    // -0.6 * 1 + 0.8 * -1 = -1.4, limited to -1. The sender ran first here, so the return hears
    // the same block.
    EXPECT_EQ(own, std::vector<float>(block, -1.0f));
}

TEST(FeedbackBus, DelayReadsThatManyFramesBehindAndWrapsTheRing) {
    struct Case {
        float rate;
        float delayMs;
        int channel;
    };
    // The delays come to 48000, 96000 and 542 frames (542.43 rounded). From position 1000 the
    // first two reach back past the start of the ring, the last does not.
    for (const Case& c : {Case{48000.0f, 1000.0f, 13}, Case{96000.0f, 1000.0f, 14}, Case{44100.0f, 12.3f, 15}}) {
        auto sender = makeNode(nullptr, c.channel, VAudioNodeFeedback::sendMode, c.rate);
        auto receiver = makeNode(nullptr, c.channel, VAudioNodeFeedback::returnMode, c.rate);
        setByName(*receiver, names::feedbackDelay, c.delayMs);
        FeedbackBus::Channel& bus = FeedbackBus::channel(c.channel);
        // The ring is filled by hand with a value that grows with the index, so an output sample
        // tells where it was read from.
        for (std::int32_t i = 0; i < FeedbackBus::ringFrames; ++i) {
            bus.left[i] = static_cast<float>(i) / FeedbackBus::ringFrames;
        }
        bus.writePosition = 1000;
        std::vector<float> samples(block, 0.0f);
        receiver->processMono(samples.data(), block);
        const auto frames = static_cast<std::int64_t>(c.delayMs * c.rate * 0.001f + 0.5f);
        EXPECT_EQ(receiver->delayFrames(), frames);
        // Steps of 51 check six frames, with 0 and 255, both ends of the block, among them.
        for (std::size_t i = 0; i < block; i += 51) {
            // Without a delay the block read ends at the write position, so its first frame is
            // 1000 - 256 = 744. In C++ % keeps the sign of a negative number, so such an index
            // needs one ring length added.
            std::int64_t index = (1000 - static_cast<std::int64_t>(block) - frames + static_cast<std::int64_t>(i)) %
                                 FeedbackBus::ringFrames;
            index += index < 0 ? FeedbackBus::ringFrames : 0;
            EXPECT_EQ(samples[i], bus.left[index]) << c.rate << " frame " << i;
        }
    }
}

TEST(FeedbackBus, DestroyedSenderClearsItsChannelThroughTheSlotReleaseQueue) {
    // Declared before the nodes so that it outlives them: destroying a sender puts its channel on
    // this engine's queue.
    FakeEngineServices engine;
    auto sender = makeNode(&engine, 16, VAudioNodeFeedback::sendMode);
    auto receiver = makeNode(&engine, 16, VAudioNodeFeedback::returnMode);
    std::vector<float> sent(block, 0.5f);
    sender->processMono(sent.data(), block);

    receiver.reset();  // a return node leaves the channel alone
    engine.queue.drain([](std::int32_t) { FAIL() << "a return node released its channel"; });

    sender.reset();
    EXPECT_EQ(FeedbackBus::channel(16).left[0], 0.5f);  // nothing is cleared before the audio thread drains
    // drain() passes the released channel number to resetChannel, which zeroes both the samples
    // and the write position.
    engine.queue.drain(&FeedbackBus::resetChannel);
    const FeedbackBus::Channel& bus = FeedbackBus::channel(16);
    EXPECT_EQ(bus.writePosition, 0);
    EXPECT_TRUE(std::all_of(std::begin(bus.left), std::end(bus.left), [](float v) { return v == 0.0f; }));
}

TEST(FeedbackBus, ChannelIsClampedAndTwoSendersFollowEachOther) {
    auto low = makeNode(nullptr, 0, VAudioNodeFeedback::sendMode);
    auto high = makeNode(nullptr, 200, VAudioNodeFeedback::sendMode);
    // The starting position is read and not taken as 0, since the ring outlasts single tests. The
    // checks below index without wrapping, so two blocks must fit between here and the end of the
    // ring.
    const std::int32_t firstStart = FeedbackBus::channel(1).writePosition;
    std::vector<float> first(block, 0.25f);
    std::vector<float> second(block, -0.25f);
    low->processMono(first.data(), block);
    // Moved from channel 128 to channel 1, where its block has to land behind the first sender's,
    // neither over it nor mixed into it.
    setByName(*high, names::feedbackChannel, 1.0f);
    high->processMono(second.data(), block);
    EXPECT_EQ(FeedbackBus::channel(1).left[firstStart], 0.25f);
    EXPECT_EQ(FeedbackBus::channel(1).left[firstStart + block], -0.25f);
    EXPECT_EQ(FeedbackBus::channel(1).writePosition, firstStart + 2 * static_cast<std::int32_t>(block));

    // 200 is brought down to 128, just as 0 was brought up to 1.
    auto probe = makeNode(nullptr, 200, VAudioNodeFeedback::sendMode);
    std::vector<float> third(block, 0.125f);
    const std::int32_t lastStart = FeedbackBus::channel(128).writePosition;
    probe->processMono(third.data(), block);
    EXPECT_EQ(FeedbackBus::channel(128).left[lastStart], 0.125f);
}

TEST(FeedbackBus, StereoSendsAndReturnsBothChannels) {
    auto sender = makeNode(nullptr, 17, VAudioNodeFeedback::sendMode);
    auto receiver = makeNode(nullptr, 17, VAudioNodeFeedback::returnMode);
    // Parameter 100 at 0 turns mono off in both nodes. The opposite signs would expose swapped
    // channels, or a downmix, which would come to 0.
    sender->setParameter(100, 0.0f);
    receiver->setParameter(100, 0.0f);
    std::vector<float> left(block, 0.5f);
    std::vector<float> right(block, -0.5f);
    sender->processStereo(left.data(), right.data(), block);
    std::vector<float> outLeft(block, 0.0f);
    std::vector<float> outRight(block, 0.0f);
    receiver->processStereo(outLeft.data(), outRight.data(), block);
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
}

}  // namespace feedback_bus_test
