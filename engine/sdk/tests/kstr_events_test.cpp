/*
 * Follows events from where they are posted to the host's callbacks. Events posted to the event
 * service are picked up while a block is processed; health counters can be read right after it,
 * while level switches and feedback reports wait for kstrUpdateAudioEngine, which calls the host.
 * Tests either call that update themselves, to fix the order of steps, or let a background thread
 * do it, to check which thread the callback runs on. The callbacks are lambdas without captures
 * and leave what they receive in globals. Voices are told apart by the name of their root node.
 */
#include "KstrSession.hpp"
#include "kestrane/core/ServiceRegistry.hpp"
#include "kestrane/testing/Base64Text.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kstr_events_test {

using kestrane::core::AiNodeHealthRecord;
using kestrane::core::AudioEngine;
using kestrane::core::FeedbackEvent;
using kestrane::core::IEventSystemService;
using kestrane::core::LevelSwitch;
using kestrane::core::ServiceRegistry;
using kestrane::core::XrunRecord;
using kestrane::testing::eventually;

// The name becomes the ID of the root node, which currentRoot reads back. It is inserted
// unescaped, so it must not contain quotes or backslashes.
std::string voiceWithRoot(const std::string& name) {
    return R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": ")" + name + R"("}}]}}})";
}

// A package whose header lists up, down and up related voices, in that order.
std::string packageDocument(const std::string& firstUp, const std::string& down, const std::string& secondUp) {
    // The package's own voice has the root "main", which tells it apart from its related voices.
    // File names go into the XML unescaped.
    return "<?xml version=\"1.0\"?>\n<VoicePackage><Header>"
           "<RelatedVoice direction=\"up\" file=\"" +
           firstUp +
           "\"/>"
           "<RelatedVoice direction=\"down\" file=\"" +
           down +
           "\"/>"
           "<RelatedVoice direction=\"up\" file=\"" +
           secondUp +
           "\"/>"
           "</Header><Voice><Graph><FAudioNodeTube ID=\"main\"/></Graph></Voice></VoicePackage>";
}

// The update task of the host: runs the deferred calls every 30 ms on its own thread.
class UpdateThread {
public:
    UpdateThread()
        : thread_([this] {
              id_.store(std::this_thread::get_id());
              while (!stop_.load()) {
                  kstrUpdateAudioEngine();
                  std::this_thread::sleep_for(std::chrono::milliseconds(30));
              }
          }) {}
    // Returns after the update under way has finished, which can take a sleep of 30 ms more. Once
    // joined, this thread makes no further callbacks, and what they wrote can be read without a
    // lock.
    ~UpdateThread() {
        stop_.store(true);
        thread_.join();
    }
    // Holds the default id until the thread has run its first statement. The tests ask after a
    // callback has arrived from the update, by which time it is set.
    std::thread::id id() const { return id_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::thread::id> id_{};
    // Must stay the last member: members are initialised in declaration order, and the thread uses
    // stop_ and id_ as soon as it starts.
    std::thread thread_;
};

// What the callbacks received. The fields a test polls are atomic because the update thread may
// write them meanwhile.
struct Heard {
    std::atomic<int> levelChange{0};
    std::atomic<int> levelCalls{0};
    std::atomic<int> soundState{0};
    std::atomic<bool> feedbackActive{false};
    std::atomic<int> feedbackCalls{0};
    std::atomic<std::thread::id> thread{};
    // Not atomic, so where an UpdateThread runs the callback, read this after that thread has been
    // joined.
    std::string soundId;
};
// Global because a lambda without captures has nowhere else to put its results. It outlives a
// single test, so SetUp resets the values the tests wait on.
Heard heard;

class KstrEvents : public KstrSession {
protected:
    void SetUp() override {
        // Comes first: the content path and the callback below are set on a running engine.
        KstrSession::SetUp();
        heard.levelChange = 0;
        heard.levelCalls = 0;
        heard.feedbackCalls = 0;
        heard.soundState = 0;
        for (const char* name : {"up-a", "up-b", "down-a"}) {
            // Related voice files hold the Base64 text of a voice, while the package document
            // itself is passed to the load as plain XML. The temporary stream closes at the end of
            // the statement, so the file is complete before any load reads it.
            std::ofstream(folder_.file(std::string(name) + ".xml")) << base64(voiceWithRoot(name));
        }
        ASSERT_EQ(kstrSetContentPath(folder_.path().c_str()), 0);
        ASSERT_EQ(kstrSetVoiceLevelCallback([](std::int32_t change) {
                      heard.levelChange = change;
                      heard.thread = std::this_thread::get_id();
                      ++heard.levelCalls;
                  }),
                  0);
    }

    // Copies the name out while withEngine still gives access to the engine, so no pointer into
    // the graph is kept.
    static std::string currentRoot() {
        std::string name;
        withEngine([&](AudioEngine& engine) { name = engine.loader().getCurrentGraph()->getRoot()->getName(); });
        return name;
    }

    // A silent block: the samples do not matter, processing them is what makes the engine pick up
    // posted events.
    static void runBlock() {
        std::vector<float> block(256, 0.0f);
        ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 256), 0);
    }

    ScratchFolder folder_;
};

TEST_F(KstrEvents, PackageLevelsFollowTheDirectionsAndALevelSwitchReachesTheHostOnTheUpdateThread) {
    ASSERT_EQ(kstrLoadVoice("package", packageDocument("up-a.xml", "down-a.xml", "up-b.xml").c_str(), ""), 0);
    std::vector<std::string> levels;
    withEngine([&](AudioEngine& engine) {
        for (std::size_t level = 0; level < engine.voiceLibrary().getGraphCount(); ++level) {
            const auto* graph = engine.voiceLibrary().getGraph(level);
            levels.push_back(graph ? graph->getRoot()->getName() : "(current)");
        }
        EXPECT_EQ(engine.voiceLibrary().getCurrentLevel(), 2);
    });
    // An "up" voice goes in front of those already listed and a "down" voice behind the current
    // one. So up-a, down-a, up-b gives up-b, up-a, current, down-a, with the package's own voice
    // at level 2; its entry has no graph of its own.
    EXPECT_EQ(levels, (std::vector<std::string>{"up-b", "up-a", "(current)", "down-a"}));
    EXPECT_EQ(currentRoot(), "main");

    UpdateThread update;
    // From level 2 to level 0. The host is told the difference, 0 - 2 = -2, and the voice at index
    // 0 is up-b.
    ServiceRegistry::lookup<IEventSystemService>()->postEvent(2, LevelSwitch{2, 0});
    runBlock();
    ASSERT_TRUE(eventually([] { return heard.levelCalls.load() == 1; }));
    EXPECT_EQ(heard.levelChange.load(), -2);
    EXPECT_EQ(heard.thread.load(), update.id());
    EXPECT_EQ(currentRoot(), "up-b");
}

// Runs without an UpdateThread, so the queued switch cannot be carried out before the second load.
// Loading identical text still counts as a new package. Level 3 would be down-a, so the root
// "main" shows that the switch was not made.
TEST_F(KstrEvents, ALevelSwitchQueuedForAnEarlierPackageIsDropped) {
    const std::string package = packageDocument("up-a.xml", "down-a.xml", "up-b.xml");
    ASSERT_EQ(kstrLoadVoice("package", package.c_str(), ""), 0);
    ServiceRegistry::lookup<IEventSystemService>()->postEvent(2, LevelSwitch{2, 3});
    runBlock();  // queues the deferred switch
    ASSERT_EQ(kstrLoadVoice("package", package.c_str(), ""), 0);
    ASSERT_EQ(kstrUpdateAudioEngine(), 0);
    EXPECT_EQ(heard.levelCalls.load(), 0);
    EXPECT_EQ(currentRoot(), "main");
}

TEST_F(KstrEvents, RelatedFilesOutsideTheContentFolderFailTheLoad) {
    ASSERT_EQ(kstrLoadVoice("first", voiceWithRoot("first").c_str(), ""), 0);
    // A step to the parent folder, an absolute path, and a name inside the folder that does not
    // exist. The other two files of the package are good, so one bad file is enough to fail the
    // load and keep the earlier voice.
    for (const char* escape : {"../up-a.xml", "/etc/passwd", "missing.xml"}) {
        EXPECT_EQ(kstrLoadVoice("package", packageDocument(escape, "down-a.xml", "up-b.xml").c_str(), ""),
                  KSTR_VOICE_LOAD_FAILED)
            << escape;
    }
    EXPECT_EQ(currentRoot(), "first");
    char name[32];
    ASSERT_EQ(kstrGetCurrentVoiceName(name, sizeof(name)), 0);
    EXPECT_STREQ(name, "first");
}

TEST_F(KstrEvents, PlayStateHealthAndFeedbackEventsReachTheirDestinations) {
    ASSERT_EQ(kstrSetSoundboardCallback([](const KstrSoundStatus* record) {
                  heard.soundState = record->state;
                  heard.soundId = record->soundId;
                  heard.thread = std::this_thread::get_id();
              }),
              0);
    ASSERT_EQ(kstrSetFeedbackLoopDetectorCallback([](KstrFeedbackEvent event) {
                  heard.feedbackActive = event.isAcousticFeedbackActive;
                  ++heard.feedbackCalls;
              }),
              0);
    withEngine([&](AudioEngine& engine) {
        engine.events().postPlayState("bell", 1, 2);
        engine.events().postPlayState("bell", 2, 2);  // unchanged: no call
    });
    auto* events = ServiceRegistry::lookup<IEventSystemService>();
    // The record reports 2 dropouts and 3 overruns but lists one timestamp of each kind. The
    // getters must therefore return the totals and not the length of the list, and the timestamps
    // must be sorted into separate arrays by kind.
    events->postEvent(
        3, AiNodeHealthRecord{1.0, 0.0f, 0.0f, 4, 2, 3, {{XrunRecord::overrun, 11}, {XrunRecord::dropout, 12}}});
    events->postEvent(5, FeedbackEvent{true, {}});
    runBlock();

    // Read before any update has run: the health record is taken in while the block is processed.
    std::int64_t overruns = 0, dropouts = 0;
    ASSERT_EQ(kstrGetAiNodeOverruns(&overruns), 0);
    ASSERT_EQ(kstrGetAiNodeDropouts(&dropouts), 0);
    EXPECT_EQ(overruns, 3);
    EXPECT_EQ(dropouts, 2);
    std::uint64_t overrunStamps[4] = {}, dropoutStamps[4] = {};
    ASSERT_EQ(kstrGetAiNodeXrunTimestamps(overrunStamps, 4, dropoutStamps, 4), 0);
    EXPECT_EQ(overrunStamps[0], 11u);
    EXPECT_EQ(dropoutStamps[0], 12u);

    EXPECT_EQ(heard.feedbackCalls.load(), 0);  // deferred until the update runs
    {
        // The inner scope ends the thread before soundId is read below.
        UpdateThread update;
        ASSERT_TRUE(eventually([] { return heard.feedbackCalls.load() == 1 && heard.soundState.load() == 2; }));
        EXPECT_EQ(heard.thread.load(), update.id());
    }
    EXPECT_TRUE(heard.feedbackActive.load());
    EXPECT_EQ(heard.soundId, "bell");
}

TEST_F(KstrEvents, ASoundPlaysIntoTheVoiceAndItsPlayStatesReachTheHost) {
    const std::string bell = folder_.file("bell.wav");
    // Needs the sox program. It writes 0.2 seconds of tone, 8820 frames, with a peak of about 0.5.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 " + bell + " synth 0.2 sine 880 gain -6").c_str()), 0);
    ASSERT_EQ(kstrSetSoundboardCallback([](const KstrSoundStatus* record) {
                  heard.soundState = record->state;
                  heard.soundId = record->soundId;
              }),
              0);
    ASSERT_EQ(kstrSetMuteMic(true), 0);  // the voice is silent; what is left is the sound
    ASSERT_EQ(kstrPlaySound("bell", bell.c_str(), 1.0f, false, false), 0);
    float loudest = 0.0f;
    std::vector<float> block(256);
    // Twenty blocks are 5120 frames, fewer than the file has at its own rate, so the last state
    // heard is still playing and not an end.
    for (int i = 0; i < 20; ++i) {
        // Processing overwrites the block with the output, so the input has to be filled in again
        // each time.
        std::fill(block.begin(), block.end(), 0.3f);
        ASSERT_EQ(kstrProcessMonoBuffer(block.data(), 256), 0);
        for (float sample : block) {
            loudest = std::max(loudest, std::abs(sample));
        }
        // Runs the deferred calls on the test's own thread, so the results can be read after the
        // loop without waiting.
        ASSERT_EQ(kstrUpdateAudioEngine(), 0);
    }
    EXPECT_GT(loudest, 0.1f);
    EXPECT_EQ(heard.soundId, "bell");
    EXPECT_EQ(heard.soundState.load(), 2);  // playing
}

std::vector<std::string> idsHeard;

// Ids as the host's callback hands them on, past the 15 characters a string keeps without a buffer of
// its own, through queue slots that level switches used in between.
TEST_F(KstrEvents, LongSoundIdsReachTheHostWhole) {
    idsHeard.clear();
    // emplace_back builds a string of its own from the record's text during the callback, so
    // nothing depends on the record afterwards.
    ASSERT_EQ(kstrSetSoundboardCallback([](const KstrSoundStatus* record) { idsHeard.emplace_back(record->soundId); }),
              0);
    // Lengths 16, 36 and 254: the first is just past what fits without a separate buffer.
    const std::vector<std::string> ids{std::string(16, 's'), "0f8e1c2a-5b6d-4e7f-9a0b-1c2d3e4f5a6b",
                                       std::string(254, 'm')};
    auto* events = ServiceRegistry::lookup<IEventSystemService>();
    for (std::size_t round = 0; round < 3; ++round) {
        withEngine([&](AudioEngine& engine) {
            for (std::size_t i = 0; i < 60; ++i) {
                // Each round starts one id further on. As 60 is a multiple of the three ids, the
                // rounds would otherwise repeat the same sequence.
                engine.events().postPlayState(ids[(round + i) % ids.size()], 1, 2);
                events->postEvent(2, LevelSwitch{1, 1});
            }
        });
        runBlock();
        kstrUpdateAudioEngine();
    }
    // Three rounds of 60 reports. The exact count shows that none was lost or repeated, and the
    // order check below relies on it.
    ASSERT_EQ(idsHeard.size(), 180u);
    for (std::size_t n = 0; n < idsHeard.size(); ++n) {
        // Recovers round and position from the running number: report 61 is round 1, position 1,
        // so ids[2], the one of 254 characters.
        ASSERT_EQ(idsHeard[n], ids[(n / 60 + n % 60) % ids.size()]) << "report " << n;
    }
}

}  // namespace kstr_events_test
