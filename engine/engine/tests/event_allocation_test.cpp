// Posting and dispatching engine events both run on the audio thread: once every slot of the queue has
// been used, neither may touch the heap, whatever kinds of events follow one another through the slots
// and however long the sound ids are.
#include "kestrane/engine/EventHandler.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace event_allocation_test {

namespace core = kestrane::core;
using kestrane::testing::memoryCallsOnThisThreadDuring;

class IdleSwitcher : public core::VoiceLevelSwitcher {
public:
    std::uint64_t packageGeneration() const override { return 1; }
    bool switchToLevel(std::int32_t, std::uint64_t) override { return true; }
};

// One event of a cycle: a play state (its id picked in turn from the long ids) or another kind's payload.
struct CycleStep {
    std::int32_t code;
    core::EventPayload payload;
};

struct EventCycle {
    const char* what;
    std::vector<CycleStep> steps;
};

void PrintTo(const EventCycle& cycle, std::ostream* out) { *out << cycle.what; }

CycleStep playState() { return {core::SoundPlayStateChanged, core::NoEventData{}}; }

const core::AiNodeHealthRecord healthWithXruns{
    1.0, 0.001f, 0.01f, 4, 1, 1, {{core::XrunRecord::dropout, 3}, {core::XrunRecord::overrun, 4}}};

// A cycle of three or nine steps moves every kind through every slot of the 128-slot ring in turn; with
// one or two, each slot still sees ids of every length and the dispatch alternates kinds.
const EventCycle cycles[] = {
    {"playStatesOnly", {playState()}},
    {"playStatesAndLevelSwitches", {playState(), {2, core::LevelSwitch{1, 2}}}},
    {"playStatesFeedbackAndLevelSwitches",
     {playState(), {5, core::FeedbackEvent{true, {}}}, {2, core::LevelSwitch{2, 1}}}},
    {"everyKind",
     {playState(),
      {2, core::LevelSwitch{1, 2}},
      {5, core::FeedbackEvent{}},
      {3, healthWithXruns},
      {4, std::int64_t{7}},
      {6, 0.5f},
      {7, core::NoEventData{}},
      {0, core::NoEventData{}},
      {9, core::LevelSwitch{}}}},
    {"aHealthRecordUnderAnotherCode", {playState(), {4, healthWithXruns}, {2, core::LevelSwitch{1, 2}}}},
};

class EventAllocation : public testing::TestWithParam<EventCycle> {
protected:
    void SetUp() override {
        handler.setPlayStateCallback([](const core::SoundStatusRecord*) {});
        handler.setLevelCallback([](std::int32_t) {});
        handler.setFeedbackCallback([](core::FeedbackEvent) {});
    }

    // Posts `count` events of the cycle, continuing where the previous call stopped; the heap calls they made.
    std::size_t post(std::size_t count) {
        return memoryCallsOnThisThreadDuring([&] {
            for (std::size_t i = 0; i < count; ++i, ++next) {
                const CycleStep& step = GetParam().steps[next % GetParam().steps.size()];
                if (step.code == core::SoundPlayStateChanged) {
                    const std::string& id = ids[next % ids.size()];
                    handler.postPlayState(id, 1, 2);
                } else {
                    handler.postEvent(step.code, step.payload);
                }
            }
        });
    }

    std::size_t dispatch() {
        const std::size_t calls =
            memoryCallsOnThisThreadDuring([&] { handler.dispatchAudioEvents(switcher, monitor); });
        handler.runDeferredCallbacks();  // the update thread's part, which may allocate
        return calls;
    }

    // Short and long ids, one longer than the 254 characters an event keeps; seven of them, so each slot
    // sees every length in turn.
    const std::vector<std::string> ids{"bell",
                                       std::string(16, 'a'),
                                       "0f8e1c2a-5b6d-4e7f-9a0b-1c2d3e4f5a6b",
                                       std::string(254, 'b'),
                                       "x",
                                       std::string(300, 'c'),
                                       std::string(15, 'd')};
    core::EventHandler handler;
    IdleSwitcher switcher;
    core::ProcessingLoadMonitor monitor;
    std::size_t next = 0;
};

TEST_P(EventAllocation, PostingAndDispatchingTouchNoHeapOnceEverySlotWasUsed) {
    constexpr std::size_t batch = 100;  // below the queue's capacity: nothing is dropped
    for (std::size_t round = 0; round < 3; ++round) {
        post(batch);
        dispatch();
    }
    for (std::size_t round = 0; round < 20; ++round) {
        ASSERT_EQ(post(batch), 0u) << "posting, round " << round;
        ASSERT_EQ(dispatch(), 0u) << "dispatching, round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Cycles, EventAllocation, testing::ValuesIn(cycles),
                         [](const testing::TestParamInfo<EventCycle>& info) { return std::string(info.param.what); });

}  // namespace event_allocation_test
