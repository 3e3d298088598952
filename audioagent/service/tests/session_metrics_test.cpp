// Session metrics on a hand-moved clock: the timers, the three builders and the tracker deciding what is
// reported when.
#include "kestrane/audioagent/service/AudioSessionMetricsTracker.hpp"
#include "kestrane/json/Json.hpp"

#include <gtest/gtest.h>

namespace kestrane::audioagent {
namespace session_metrics_test {

using nlohmann::json;

// The steady clock counts nanoseconds while the metrics report milliseconds, so times are
// multiplied by this on the way in.
constexpr std::int64_t kMs = 1'000'000;

// A steady clock that moves when a test says so, which lets the tests compare durations exactly
// instead of within a tolerance.
struct HandClock {
    // Starts at 5,000,000 ms, far from zero, so that instants the tests place before "now" stay
    // positive and survive the cast to unsigned in the xrun tests.
    std::int64_t ns = 5'000'000 * kMs;
    // The returned function reads `ns` through `this` on each call, so it follows later advances.
    // The clock must therefore outlive the timers and builders given its reader, and must not be
    // moved; the fixtures declare it first for that.
    SteadyNow reader() {
        return [this] { return ns; };
    }
    void advanceMs(std::int64_t ms) { ns += ms * kMs; }
};

// The wall-clock start is in 100 ns ticks and differs by the id, so clients 7 and 8 start one tick
// apart, a difference that whole seconds drop. Durations come from `steadyNs` instead. Each call
// draws a new Uuid, even for an id used before.
AudioClientSession client(std::uint32_t id, std::string name, std::int64_t steadyNs) {
    return {agents::bus::Uuid::generate(), id, std::move(name), {133'000'000'000'000'000 + id, steadyNs}};
}

// The clients passed here are the sessions still open, and a client's own record counts as the
// last one when this list is empty. The odd tick digits show that the JSON start time is cut to
// whole seconds, not rounded or passed through.
GlobalAudioSession globalSession(std::int64_t steadyNs, std::vector<AudioClientSession> clients = {}) {
    return {agents::bus::Uuid::generate(), {134'567'890'123'456'789, steadyNs}, std::move(clients)};
}

// The 700 ms spent switched off must not count: 1500 ms from the first run plus 500 ms of the
// running one make 2000. The last check asks about an instant 100 ms before the second run began,
// leaving the finished 1500.
TEST(ActivityTimer, AddsUpItsRunsAndReportsTheRunningOne) {
    HandClock clock;
    ActivityTimer timer(true, clock.reader());
    clock.advanceMs(1500);
    timer.setOn(false);
    clock.advanceMs(700);
    EXPECT_EQ(timer.currentRunMs(), 0);
    EXPECT_EQ(timer.totalMsAt(clock.ns), 1500);
    timer.setOn(true);
    clock.advanceMs(500);
    EXPECT_EQ(timer.currentRunMs(), 500);
    EXPECT_EQ(timer.totalMsAt(clock.ns), 2000);
    // A run that starts after the instant asked about adds nothing.
    EXPECT_EQ(timer.totalMsAt(clock.ns - 600 * kMs), 1500);
}

// The second `setOn(true)` comes 300 ms into the run. If it restarted the run, `currentRunMs`
// would give 200 here instead of 300 + 200 = 500.
TEST(ActivityTimer, SwitchingOnWhileOnKeepsTheFirstStart) {
    HandClock clock;
    ActivityTimer timer(false, clock.reader());
    EXPECT_EQ(timer.totalMsAt(clock.ns), 0);
    timer.setOn(true);
    clock.advanceMs(300);
    timer.setOn(true);
    clock.advanceMs(200);
    EXPECT_EQ(timer.currentRunMs(), 500);
    EXPECT_TRUE(timer.isOn());
}

// The global session starts 250 ms before the client's, so after another 1000 ms the two durations
// differ, 1250 against 1000, and a mix-up of the two starts would show.
TEST(AudioSessionMetricsBuilder, RecordsEachNameOnceAndTimesFromTheSessionStarts) {
    HandClock clock;
    const auto global = globalSession(clock.ns);
    clock.advanceMs(250);
    const auto session = client(42, "recorder", clock.ns);
    AudioSessionMetricsBuilder builder(session, clock.reader());
    builder.addSound("bell");
    builder.addSound("bell");
    builder.addVoice("deeper");
    ActivityTimer voiceChanger(true, clock.reader());
    ActivityTimer hearMyself(false, clock.reader());
    clock.advanceMs(1000);

    // `global` lists no open client, so this session is reported as the last one.
    const auto metrics = builder.build(global, voiceChanger, hearMyself);
    EXPECT_EQ(metrics.clientId, 42u);
    EXPECT_EQ(metrics.clientName, "recorder");
    EXPECT_EQ(metrics.durationMs, 1000);
    EXPECT_EQ(metrics.globalSessionDurationMs, 1250);
    EXPECT_EQ(metrics.soundsUsed, NameSet{"bell"});
    EXPECT_EQ(metrics.voicesUsed, NameSet{"deeper"});
    EXPECT_TRUE(metrics.isVoiceChangerActive);
    EXPECT_EQ(metrics.voiceChangerActiveMs, 1000);
    EXPECT_FALSE(metrics.isHearMyselfActive);
    EXPECT_EQ(metrics.hearMyselfActiveMs, 0);
    EXPECT_TRUE(metrics.isLastSession);

    // Same builder and same global start, but another client is still open. Only that list turns
    // `isLastSession` to false, and building once does not use the builder up.
    const auto withOthers =
        builder.build(globalSession(global.start.steadyNs, {client(7, "other", clock.ns)}), voiceChanger, hearMyself);
    EXPECT_FALSE(withOthers.isLastSession);
}

TEST(GlobalAudioSessionMetricsBuilder, ReportsNoCollectionsNoTalkTimeAndUsageTimeAsTheSessionDuration) {
    HandClock clock;
    const auto global = globalSession(clock.ns);
    GlobalAudioSessionMetricsBuilder builder(clock.reader());
    builder.addApplication("recorder");
    builder.addApplication("recorder");
    builder.addVoice("robot");
    builder.addSound("horn");
    ActivityTimer off(false, clock.reader());
    ActivityTimer on(true, clock.reader());
    clock.advanceMs(3210);

    // The voice changer's timer comes before the hear myself timer. Both have the same type, so
    // swapped arguments would still compile; one off and one on makes a swap visible.
    const auto metrics = builder.build(global, off, on);
    EXPECT_EQ(metrics.externalApps, NameSet{"recorder"});
    EXPECT_EQ(metrics.globalSessionDurationMs, 3210);
    EXPECT_EQ(metrics.usageTimeMs, metrics.globalSessionDurationMs);
    EXPECT_TRUE(metrics.collectionsUsed.empty());
    EXPECT_EQ(metrics.activeTalkTimeMs, 0);
    EXPECT_EQ(metrics.hearMyselfActiveMs, 3210);
    EXPECT_TRUE(metrics.isHearMyselfActive);
    EXPECT_FALSE(metrics.isVoiceChangerActive);

    const json object = toJson(metrics);
    EXPECT_EQ(object["globalSessionStartTime"], 13'456'789'012);  // whole seconds of the 100 ns ticks
    EXPECT_EQ(object["collectionsUsed"], json::array());
    // The JSON key is singular although the field is `externalApps` and the value is an array.
    EXPECT_EQ(object["externalApp"], json::array({"recorder"}));
    EXPECT_EQ(object["usageTime"], 3210);
}

// The xrun source returns the `xruns` member as it is when called, so a test can fill it after the
// builder exists. The members the builder and timers read are declared before them.
class VoiceUsageMetricsBuilderTest : public ::testing::Test {
protected:
    HandClock clock;
    AiNodeXruns xruns;
    VoiceUsageMetricsBuilder builder{[this]() -> Result<AiNodeXruns> { return xruns; }, clock.reader()};
    ActivityTimer voiceChanger{true, clock.reader()};
    ActivityTimer hearMyself{false, clock.reader()};

    // Passes no global session, which is why `isAudioSessionActive` is false in these metrics.
    VoiceUsageMetrics build(VoiceUsageIndex index) {
        return builder.build(std::nullopt, index, voiceChanger, hearMyself);
    }
};

// The replaced voice is timed up to the build, not up to its replacement: 4000 ms in use plus 10
// ms after it give 4010.
TEST_F(VoiceUsageMetricsBuilderTest, ThePreviousVoiceIsTimedFromItsOwnStart) {
    builder.setCurrentVoice("a", "Voice A");
    const std::int64_t startOfA = clock.ns;
    clock.advanceMs(4000);
    builder.setCurrentVoice("b", "Voice B");
    clock.advanceMs(10);

    const auto metrics = build(VoiceUsageIndex::Previous);
    EXPECT_EQ(metrics.voiceId, "a");
    EXPECT_EQ(metrics.voiceName, "Voice A");
    EXPECT_EQ(metrics.voiceUsageTimeMs, 4010);
    EXPECT_EQ(metrics.loadVoiceInitTimeNs, startOfA);
    EXPECT_FALSE(metrics.isLastEvent);
    EXPECT_FALSE(metrics.isAudioSessionActive);
}

// Voice a starts at 0 ms, b at 100 ms, and b is set again at 200 ms. Taking the repeat as a change
// would make b its own predecessor and lose a, whose time at 300 ms is 300.
TEST_F(VoiceUsageMetricsBuilderTest, TheSameVoiceAgainChangesNothingAndTheReplacedOneKeepsGrowing) {
    builder.setCurrentVoice("a", "Voice A");
    clock.advanceMs(100);
    builder.setCurrentVoice("b", "Voice B");
    clock.advanceMs(100);
    builder.setCurrentVoice("b", "Voice B");
    EXPECT_EQ(builder.previousVoiceId(), "a");
    clock.advanceMs(100);
    EXPECT_EQ(build(VoiceUsageIndex::Previous).voiceUsageTimeMs, 300);
}

TEST_F(VoiceUsageMetricsBuilderTest, TheVoiceInUseIsTimedFromItsOwnStartNotThePreviousOnes) {
    builder.setCurrentVoice("a", "Voice A");
    clock.advanceMs(5000);
    builder.setCurrentVoice("b", "Voice B");
    const std::int64_t startOfB = clock.ns;
    clock.advanceMs(700);
    // One overrun lies 1 ms before the start of b and one 20 ns after it. Just the second is
    // listed, as its offset in nanoseconds from that start.
    xruns.overruns = {static_cast<std::uint64_t>(startOfB - kMs), static_cast<std::uint64_t>(startOfB + 20)};

    const auto metrics = build(VoiceUsageIndex::Current);
    EXPECT_EQ(metrics.voiceId, "b");
    EXPECT_EQ(metrics.voiceName, "Voice B");
    EXPECT_EQ(metrics.voiceUsageTimeMs, 700);
    EXPECT_EQ(metrics.loadVoiceInitTimeNs, startOfB);
    EXPECT_EQ(metrics.aiNodeOverrunOffsets, (std::set<std::uint64_t>{20}));
    EXPECT_TRUE(metrics.isLastEvent);
}

// Of the four overruns, the one at -5 is counted but not listed, and the two at +10 fall together
// in the set: a total of 4, but offsets 10 and 30. The totals can thus exceed the length of the
// lists.
TEST_F(VoiceUsageMetricsBuilderTest, CountsEveryXrunButListsOnlyThoseSinceTheVoiceStarted) {
    const auto start = static_cast<std::uint64_t>(clock.ns);
    builder.setCurrentVoice("a", "Voice A");
    builder.setCurrentVoice("b", "Voice B");  // the previous voice started at construction
    xruns.overruns = {start - 5, start + 10, start + 10, start + 30};
    xruns.dropouts = {start + 2};

    const auto metrics = build(VoiceUsageIndex::Previous);
    EXPECT_EQ(metrics.totalAiNodeOverruns, 4u);
    EXPECT_EQ(metrics.aiNodeOverrunOffsets, (std::set<std::uint64_t>{10, 30}));
    EXPECT_EQ(metrics.totalAiNodeUnderruns, 1u);
    EXPECT_EQ(metrics.aiNodeUnderrunOffsets, (std::set<std::uint64_t>{2}));

    const json object = toJson(metrics);
    EXPECT_EQ(object["AINodeOverrunsList"], json::array({10, 30}));
    // These keys have a small m in "myself", unlike the C++ fields, so the check pins the spelling
    // that is written out.
    EXPECT_TRUE(object.contains("hearmyselfActiveTime"));
    EXPECT_TRUE(object.contains("isHearmyselfActive"));
}

// A failing xrun source does not fail the build: the metrics still come, with zero counts and
// empty lists. No voice was set either, so building before the first selection must work too.
TEST_F(VoiceUsageMetricsBuilderTest, AnEngineThatCannotTellReportsNoXruns) {
    VoiceUsageMetricsBuilder failing(
        []() -> Result<AiNodeXruns> {
            return Error{ErrorCode::DeviceOrStreamFailure, "no engine"};
        },
        clock.reader());
    const auto metrics = failing.build(std::nullopt, VoiceUsageIndex::Previous, voiceChanger, hearMyself);
    EXPECT_EQ(metrics.totalAiNodeOverruns, 0u);
    EXPECT_TRUE(metrics.aiNodeUnderrunOffsets.empty());
}

// Keeps what the tracker reports, in order of arrival. Starts are kept as JSON text so that a test
// compares the written form; the other records are copied and can be checked after the tracker has
// moved on.
struct RecordedMetrics final : ISessionMetricsListener {
    std::vector<std::string> starts;
    std::vector<AudioSessionMetrics> sessions;
    std::vector<GlobalAudioSessionMetrics> globals;
    std::vector<VoiceUsageMetrics> voices;
    void onAudioSessionStarted(const AudioClientSession& session) override { starts.push_back(toJson(session).dump()); }
    void onAudioSessionEnded(const AudioSessionMetrics& metrics) override { sessions.push_back(metrics); }
    void onGlobalAudioSessionEnded(const GlobalAudioSessionMetrics& metrics) override { globals.push_back(metrics); }
    void onVoiceUnselected(const VoiceUsageMetrics& metrics) override { voices.push_back(metrics); }
};

// The tracker holds on to `recorded` and reads `global` through a function, so both are declared
// before it, and a test changes the current session by assigning to `global`.
class TrackerTest : public ::testing::Test {
protected:
    HandClock clock;
    RecordedMetrics recorded;
    std::optional<GlobalAudioSession> global;
    // The two flags are the starting states: voice changer on, hear myself off. Their timers run
    // from the tracker's construction.
    AudioSessionMetricsTracker tracker{
        recorded,
        {[this] { return global; }, []() -> Result<AiNodeXruns> { return AiNodeXruns{}; }, true, false,
         clock.reader()}};

    // Opens a global session if there is none, and adds the client to it before telling the
    // tracker, so the session the tracker can look up already holds the newcomer.
    AudioClientSession startClient(std::uint32_t id, const std::string& name) {
        if (!global)
            global = globalSession(clock.ns);
        auto session = client(id, name, clock.ns);
        global->clientSessions.push_back(session);
        tracker.onClientSessionStarted(session);
        return session;
    }

    // Takes the client out of the list before the tracker hears of the end; otherwise the last
    // client would still find itself open and `isLastSession` would be false. Needs a global
    // session, so call `startClient` or set `global` first.
    void endClient(const AudioClientSession& session) {
        std::erase_if(global->clientSessions, [&](const auto& open) { return open.clientId == session.clientId; });
        tracker.onClientSessionEnded(session, *global);
    }
};

// A voice is reported when another one replaces it, so the first selection reports nothing, and
// choosing "robot" reports "deeper" with its 2000 ms.
TEST_F(TrackerTest, ReportsAReplacedVoiceWithTheApplicationsThatRecordedMeanwhile) {
    tracker.onVoiceSelected("deeper", nullptr);
    EXPECT_TRUE(recorded.voices.empty());  // nothing was replaced
    const auto recorder = startClient(1, "recorder");
    clock.advanceMs(2000);
    tracker.onVoiceSelected("robot", nullptr);

    ASSERT_EQ(recorded.voices.size(), 1u);
    const auto& replaced = recorded.voices[0];
    EXPECT_EQ(replaced.voiceId, "deeper");
    EXPECT_EQ(replaced.voiceUsageTimeMs, 2000);
    EXPECT_EQ(replaced.externalApps, NameSet{"recorder"});
    EXPECT_TRUE(replaced.isAudioSessionActive);
    EXPECT_TRUE(replaced.isVoiceChangerActive);
    EXPECT_EQ(replaced.voiceChangerActiveMs, 2000);

    tracker.onVoiceSelected("robot", nullptr);  // the same voice again is no change
    EXPECT_EQ(recorded.voices.size(), 1u);
}

// What is already in use when a client joins counts for it: "recorder" gets "deeper" and the
// playing "bell", then "robot" and "horn". "chat" joins after "bell" has stopped and gets "horn"
// alone.
TEST_F(TrackerTest, AClientsRecordHoldsTheVoicesAndSoundsOfItsSession) {
    tracker.onVoiceSelected("deeper", nullptr);
    tracker.onSoundStateChanged("bell", 0, nullptr);
    const auto first = startClient(1, "recorder");  // joins while "bell" plays
    tracker.onSoundStateChanged("bell", 5, nullptr);
    const auto second = startClient(2, "chat");  // "bell" has stopped
    tracker.onSoundStateChanged("horn", 0, nullptr);
    tracker.onSoundStateChanged("horn", 2, nullptr);  // playing is no new start
    tracker.onVoiceSelected("robot", nullptr);
    clock.advanceMs(1200);

    endClient(first);
    endClient(second);
    ASSERT_EQ(recorded.sessions.size(), 2u);
    EXPECT_EQ(recorded.sessions[0].soundsUsed, (NameSet{"bell", "horn"}));
    EXPECT_EQ(recorded.sessions[0].voicesUsed, (NameSet{"deeper", "robot"}));
    EXPECT_FALSE(recorded.sessions[0].isLastSession);
    EXPECT_EQ(recorded.sessions[1].soundsUsed, NameSet{"horn"});
    EXPECT_EQ(recorded.sessions[1].durationMs, 1200);
    EXPECT_TRUE(recorded.sessions[1].isLastSession);

    // Both clients have ended by now, yet their names remain in the global record, as do the voice
    // and sound that began before the global session did.
    tracker.onGlobalSessionEnded(*global);
    ASSERT_EQ(recorded.globals.size(), 1u);
    EXPECT_EQ(recorded.globals[0].externalApps, (NameSet{"chat", "recorder"}));
    EXPECT_EQ(recorded.globals[0].soundsUsed, (NameSet{"bell", "horn"}));
    EXPECT_EQ(recorded.globals[0].voicesUsed, (NameSet{"deeper", "robot"}));
    EXPECT_EQ(recorded.globals[0].globalSessionDurationMs, 1200);
}

TEST_F(TrackerTest, ANewGlobalSessionStartsWithEmptySets) {
    const auto first = startClient(1, "recorder");
    tracker.onSoundStateChanged("bell", 0, nullptr);
    // The sound has to stop before the next session opens, since one still playing would count for
    // that session as well.
    tracker.onSoundStateChanged("bell", 6, nullptr);
    endClient(first);
    tracker.onGlobalSessionEnded(*global);
    // Without the reset, `startClient` would add the next client to the old global session.
    global.reset();

    const auto next = startClient(2, "chat");
    endClient(next);
    tracker.onGlobalSessionEnded(*global);
    ASSERT_EQ(recorded.globals.size(), 2u);
    EXPECT_EQ(recorded.globals[1].externalApps, NameSet{"chat"});
    EXPECT_TRUE(recorded.globals[1].soundsUsed.empty());
}

// The third start repeats id 7 while the first is still open, and it is reported again: starts are
// not filtered by id.
TEST_F(TrackerTest, EveryClientStartIsReportedWithItsNameAndStartInSeconds) {
    startClient(7, "chat");
    startClient(8, "stream");
    startClient(7, "chat");
    EXPECT_EQ(recorded.starts,
              (std::vector<std::string>{R"({"clientId":7,"clientName":"chat","startTime":13300000000})",
                                        R"({"clientId":8,"clientName":"stream","startTime":13300000000})",
                                        R"({"clientId":7,"clientName":"chat","startTime":13300000000})"}));
}

// The sessions passed in are well formed, so it is the tracker's own record of starts that decides
// whether an end is reported.
TEST_F(TrackerTest, EndsThatWereNeverStartedReportNothing) {
    global = globalSession(clock.ns);
    tracker.onClientSessionEnded(client(9, "stranger", clock.ns), *global);
    tracker.onGlobalSessionEnded(*global);
    EXPECT_TRUE(recorded.sessions.empty());
    EXPECT_TRUE(recorded.globals.empty());
}

// "robot" runs from 3000 ms to the report at 3500 ms, giving 500. The voice changer's time is not
// limited to that voice: it ran from construction until switched off at 3400 ms. Hear myself ran
// for the final 100 ms.
TEST_F(TrackerTest, TheLastRecordReportsTheVoiceInUseFromItsStart) {
    tracker.reportLastVoiceUsage();
    EXPECT_TRUE(recorded.voices.empty());  // no voice was ever selected

    tracker.onVoiceSelected("deeper", nullptr);
    clock.advanceMs(3000);
    tracker.onVoiceSelected("robot", nullptr);
    clock.advanceMs(400);
    tracker.setVoiceChanger(false);
    tracker.setHearMyself(true);
    clock.advanceMs(100);
    tracker.reportLastVoiceUsage();

    // The first record is "deeper", reported when "robot" replaced it; the second comes from
    // `reportLastVoiceUsage`.
    ASSERT_EQ(recorded.voices.size(), 2u);
    const auto& last = recorded.voices[1];
    EXPECT_EQ(last.voiceId, "robot");
    EXPECT_TRUE(last.isLastEvent);
    EXPECT_EQ(last.voiceUsageTimeMs, 500);
    EXPECT_FALSE(last.isVoiceChangerActive);
    EXPECT_EQ(last.voiceChangerActiveMs, 3400);
    EXPECT_TRUE(last.isHearMyselfActive);
    EXPECT_EQ(last.hearMyselfActiveMs, 100);
    EXPECT_FALSE(last.isAudioSessionActive);
}

}  // namespace session_metrics_test
}  // namespace kestrane::audioagent
