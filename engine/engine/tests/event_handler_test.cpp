/*
 * Checks the path of an engine event: a post puts it in a queue, dispatchAudioEvents takes it out
 * on the audio side, and runDeferredCallbacks then makes the host's calls. Health reports are the
 * exception, as the dispatch hands them directly to the load monitor. The order post, dispatch,
 * run matters in each test, and several tests stop between the steps to see what has happened so
 * far. The external processor, tested last, is called directly and uses no queue.
 */
#include "kestrane/engine/EventHandler.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace event_handler_test {

using kestrane::core::AiNodeHealthRecord;
using kestrane::core::EventHandler;
using kestrane::core::FeedbackEvent;
using kestrane::core::LevelSwitch;
using kestrane::core::NoEventData;
using kestrane::core::ProcessingLoadMonitor;
using kestrane::core::SoundStatusRecord;
using kestrane::core::XrunRecord;

// Stands in for the voice library and notes which levels it was asked for. The generation it
// reports, 7, must come back with each switch, which shows that the handler passes on the value it
// read from the switcher.
class RecordingSwitcher : public kestrane::core::VoiceLevelSwitcher {
public:
    std::uint64_t packageGeneration() const override { return 7; }
    bool switchToLevel(std::int32_t level, std::uint64_t generation) override {
        EXPECT_EQ(generation, 7u);
        levels.push_back(level);
        return true;
    }
    std::vector<std::int32_t> levels;
};

// The callbacks below capture nothing, so they leave their results in these globals. They outlive
// each fixture, which is why SetUp has to empty them.
std::vector<std::string> soundsHeard;
std::vector<std::int32_t> levelChanges;
int feedbackCalls = 0;

class EventHandlerTest : public testing::Test {
protected:
    void SetUp() override {
        soundsHeard.clear();
        levelChanges.clear();
        feedbackCalls = 0;
        handler.setPlayStateCallback([](const SoundStatusRecord* record) {
            // Stores the id and the new state as one text: postPlayState("s0", 0, 1) is heard as
            // "s0:1".
            soundsHeard.push_back(std::string(record->soundId) + ":" + std::to_string(record->state));
        });
        handler.setLevelCallback([](std::int32_t change) { levelChanges.push_back(change); });
    }

    // Takes queued events all the way to the host. Tests that need to look between the two steps
    // call them separately.
    void dispatchAndRun() {
        handler.dispatchAudioEvents(switcher, monitor);
        handler.runDeferredCallbacks();
    }

    EventHandler handler;
    RecordingSwitcher switcher;
    ProcessingLoadMonitor monitor;
};

// Posting 129 events without a dispatch overfills the queue by one. The newest, "s128", is the one
// lost; the events already waiting keep their places.
TEST_F(EventHandlerTest, TheQueueKeeps128EventsInOrderAndDropsTheNext) {
    for (int i = 0; i < 129; ++i) {
        handler.postPlayState("s" + std::to_string(i), 0, 1);
    }
    dispatchAndRun();
    ASSERT_EQ(soundsHeard.size(), 128u);
    EXPECT_EQ(soundsHeard.front(), "s0:1");
    EXPECT_EQ(soundsHeard.back(), "s127:1");
}

// A play state going from 2 to 2 is no change, and a change to state 4 is not reported either. The
// listed codes have no host call, so after the run nothing is left waiting.
TEST_F(EventHandlerTest, UnchangedOrFourthPlayStatesAndUnhandledCodesCallNothing) {
    handler.postPlayState("same", 2, 2);
    handler.postPlayState("gone", 1, 4);
    for (int code : {0, 4, 6, 7, 9}) {
        handler.postEvent(code, NoEventData{});
    }
    dispatchAndRun();
    EXPECT_TRUE(soundsHeard.empty());
    EXPECT_FALSE(handler.runDeferredCallbacks());
}

TEST_F(EventHandlerTest, LongSoundIdsAreCutTo254Characters) {
    handler.postPlayState(std::string(300, 'x'), 0, 1);
    dispatchAndRun();
    ASSERT_EQ(soundsHeard.size(), 1u);
    // Built in one string: GCC 12 warns falsely (-Warray-bounds) when a long temporary string is moved into
    // the result of `+`.
    std::string expected(254, 'x');
    expected += ":1";
    EXPECT_EQ(soundsHeard[0], expected);
}

// Every slot of the ring is reused several times, by play states and level switches in turn.
TEST_F(EventHandlerTest, IdsOfEveryLengthUpTo254ReachTheHostExactlyThroughReusedSlots) {
    const std::vector<std::string> ids{"",
                                       "a",
                                       std::string(15, 'f'),
                                       std::string(16, 's'),
                                       "0f8e1c2a-5b6d-4e7f-9a0b-1c2d3e4f5a6b",
                                       std::string(254, 'm')};
    std::vector<std::string> expected;
    // Each round posts 50 play states and 50 level switches, 100 events, which stays below the 128
    // slots so that none is dropped. Four rounds make 400 events, so the ring wraps round about
    // three times.
    for (std::size_t round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < 50; ++i) {
            // Adding the round shifts the sequence of ids, so that long and short ones follow each
            // other in the slots; leftovers of a longer id would show up in the comparison.
            const std::string& id = ids[(round + i) % ids.size()];
            handler.postPlayState(id, 1, 2);
            expected.push_back(id + ":2");
            handler.postEvent(2, LevelSwitch{1, 2});
        }
        dispatchAndRun();
    }
    EXPECT_EQ(soundsHeard, expected);
    // 4 rounds of 50 switches; the count also shows that no play state pushed a level switch out.
    EXPECT_EQ(levelChanges.size(), 200u);
}

// A switch from 1 to 3 asks the switcher for level 3 and reports the difference, 3 - 1 = 2. The
// one from 2 to 2 neither reaches the switcher nor the callback.
TEST_F(EventHandlerTest, LevelSwitchesRunOnTheDeferredCallAndReportTheChange) {
    handler.postEvent(2, LevelSwitch{1, 3});
    handler.postEvent(2, LevelSwitch{2, 2});
    handler.dispatchAudioEvents(switcher, monitor);
    EXPECT_TRUE(switcher.levels.empty());  // nothing on the audio thread
    EXPECT_TRUE(handler.runDeferredCallbacks());
    EXPECT_EQ(switcher.levels, std::vector<std::int32_t>{3});
    EXPECT_EQ(levelChanges, std::vector<std::int32_t>{2});
}

TEST_F(EventHandlerTest, HealthReportsGoStraightToTheLoadMonitor) {
    handler.postEvent(
        3, AiNodeHealthRecord{0.0, 0.0f, 0.0f, 1, 2, 3, {{XrunRecord::overrun, 5}, {XrunRecord::dropout, 6}}});
    handler.dispatchAudioEvents(switcher, monitor);
    EXPECT_EQ(monitor.getDropoutCount(), 2);
    EXPECT_EQ(monitor.getOverrunCount(), 3);
    EXPECT_EQ(monitor.getXrunRecords().size(), 2u);
    // The report was used up by the dispatch itself, so no deferred call is waiting.
    EXPECT_FALSE(handler.runDeferredCallbacks());
}

// Health reports do not wait in the event queue: a queue full of other events loses none of them, and the
// dispatch hands the load monitor their totals and their records in the order they were posted.
TEST_F(EventHandlerTest, HealthReportsPostedBeforeADispatchAddUpEvenPastAFullQueue) {
    // Fills every slot with switches that change nothing, so an event that needed a slot after
    // this would be dropped.
    for (std::size_t i = 0; i < EventHandler::eventCapacity; ++i) {
        handler.postEvent(2, LevelSwitch{1, 1});
    }
    handler.postEvent(
        3, AiNodeHealthRecord{0.0, 0.0f, 0.0f, 2, 1, 1, {{XrunRecord::dropout, 7}, {XrunRecord::overrun, 8}}});
    handler.postEvent(3, AiNodeHealthRecord{0.0, 0.0f, 0.0f, 1, 1, 0, {{XrunRecord::dropout, 9}}});
    // Carries counts but no records, so the totals must come from the counts: dropouts 1 + 1 + 0 =
    // 2, overruns 1 + 0 + 4 = 5, with three records in all.
    handler.postEvent(3, AiNodeHealthRecord{0.0, 0.0f, 0.0f, 5, 0, 4, {}});
    handler.dispatchAudioEvents(switcher, monitor);
    EXPECT_EQ(monitor.getDropoutCount(), 2);
    EXPECT_EQ(monitor.getOverrunCount(), 5);
    const std::vector<XrunRecord> expected{
        {XrunRecord::dropout, 7}, {XrunRecord::overrun, 8}, {XrunRecord::dropout, 9}};
    EXPECT_EQ(monitor.getXrunRecords(), expected);
    // Nothing was posted since the last dispatch, so adding the same totals again would double
    // them.
    handler.dispatchAudioEvents(switcher, monitor);
    EXPECT_EQ(monitor.getDropoutCount(), 2) << "each report is applied once";
    EXPECT_EQ(monitor.getXrunRecords().size(), 3u);
}

TEST_F(EventHandlerTest, AFeedbackCallbackClearedLaterStillServesCallsQueuedBefore) {
    handler.setFeedbackCallback([](FeedbackEvent) { ++feedbackCalls; });
    handler.postEvent(5, FeedbackEvent{true, {}});
    handler.dispatchAudioEvents(switcher, monitor);
    // The first event was dispatched while the callback was set, so its call is already queued and
    // still runs. The second is dispatched after the clearing and makes no call, which leaves the
    // count at 1.
    handler.setFeedbackCallback(nullptr);
    handler.postEvent(5, FeedbackEvent{});
    handler.dispatchAudioEvents(switcher, monitor);
    handler.runDeferredCallbacks();
    EXPECT_EQ(feedbackCalls, 1);
}

TEST_F(EventHandlerTest, APlayStateBeforeAnyCallbackIsDropped) {
    // A new handler is needed because SetUp has already given the fixture's one its callbacks.
    EventHandler fresh;
    fresh.postPlayState("early", 0, 1);
    fresh.dispatchAudioEvents(switcher, monitor);
    EXPECT_FALSE(fresh.runDeferredCallbacks());
}

TEST(ExternalProcessor, ExternNodesReachTheHostsProcessingOnlyWhenOneIsRegistered) {
    EventHandler handler;
    float samples[2] = {0.5f, 0.25f};
    // With no processor registered the call returns with the samples as they were.
    handler.callExternalProcessor(samples, 2, 3);
    EXPECT_EQ(samples[0], 0.5f);
    // Static, so that the lambda can write to it without a capture; the call counter shows the
    // other way, through the user data pointer.
    static int calledIndex = -1;
    int userData = 0;
    handler.setExternalProcessor(
        [](float* block, std::size_t frames, int index, void* data) {
            for (std::size_t i = 0; i < frames; ++i) {
                block[i] *= 2.0f;
            }
            calledIndex = index;
            ++*static_cast<int*>(data);
        },
        &userData);
    handler.callExternalProcessor(samples, 2, 3);
    // 0.25 doubled in place. The index 3 and the user data pointer arrive as they were given.
    EXPECT_EQ(samples[1], 0.5f);
    EXPECT_EQ(calledIndex, 3);
    EXPECT_EQ(userData, 1);
}

}  // namespace event_handler_test
