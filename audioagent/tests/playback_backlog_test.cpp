#include "kestrane/audioagent/PlaybackBacklog.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace kestrane::audioagent {
namespace playback_backlog_test {

constexpr double rate = 48000.0;
constexpr std::size_t blockFrames = 256;
constexpr std::size_t serverTarget = 1152;  // 24 ms: what the server keeps of a 40 ms stream beside its sink's part

// PulseAudio's defaults for a playback stream: it asks again once a block is missing and, after running
// dry, plays once it holds its target less that block again.
constexpr std::size_t serverRequestFrames = blockFrames;
constexpr std::size_t serverStart = serverTarget - serverRequestFrames;

// A capture device and a playback device on clocks `mismatch` apart (0.001: the capture clock runs 0.1%
// fast), with a sound server between them as PulseAudio's: it takes `readFrames` at a time from its
// buffer at the playback clock's pace, asks for what its buffer lacks of its target once that is a
// request's worth, and waits for its start level before it plays, at first and after running dry. The
// backlog answers every request and every captured block. A start's timing: the playback device's first
// read comes `readPhase` (a fraction of a read) after the capture's start, and `leadFrames` of capture
// are waiting when the server first asks. When `keepOutput` is set, capture blocks are a sine and every
// frame that reaches the server's output is kept.
struct TwoClockRun {
    explicit TwoClockRun(double clockMismatch, double runSeconds = 3600.0, bool keepEveryFrame = false)
        : mismatch(clockMismatch), seconds(runSeconds), keepOutput(keepEveryFrame) {}

    const double mismatch;
    const double seconds;
    const bool keepOutput;
    std::size_t readFrames = blockFrames;
    double readPhase = 0.5;
    std::size_t leadFrames = 0;

    // Frames waiting in the backlog and the server when a block arrives, once the first second has passed.
    std::size_t lowestLatency = SIZE_MAX;
    std::size_t highestLatency = 0;
    double meanLatency = 0.0;
    int underflows = 0;
    PlaybackBacklog::Counters corrections;
    std::vector<float> output;

    void run() {
        PlaybackBacklog backlog(1, blockFrames, serverTarget, serverStart);
        std::vector<float> block(blockFrames);
        std::vector<float> answer(serverTarget);
        std::deque<float> server;  // what the server holds, oldest first (only when the output is kept)
        std::size_t serverLevel = 0;
        bool playing = false;
        double phase = 0.0;
        double latencySum = 0.0;
        long latencySamples = 0;
        const auto capture = [&](std::size_t frames) {
            for (std::size_t done = 0; done < frames; done += blockFrames) {
                for (auto& sample : block) {
                    sample = keepOutput ? static_cast<float>(0.5 * std::sin(phase)) : 0.0f;
                    phase += 2.0 * std::numbers::pi * 440.0 / rate;
                }
                backlog.push(block.data(), blockFrames);
            }
        };
        // A captured block waits behind everything queued in the backlog and the server: sampled when a
        // block arrives, that is its latency.
        const auto answerServer = [&](double now, bool blockArrived) {
            const std::size_t missing = serverTarget - std::min(serverTarget, serverLevel);
            const std::size_t given = backlog.pull(answer.data(), missing >= serverRequestFrames ? missing : 0);
            serverLevel += given;
            if (keepOutput) {
                server.insert(server.end(), answer.begin(), answer.begin() + static_cast<long>(given));
            }
            playing = playing || serverLevel >= serverStart;
            if (blockArrived && now > 1.0) {
                const std::size_t latency = serverLevel + backlog.queuedFrames();
                lowestLatency = std::min(lowestLatency, latency);
                highestLatency = std::max(highestLatency, latency);
                latencySum += static_cast<double>(latency);
                ++latencySamples;
            }
        };
        const auto read = [&] {
            if (!playing) {
                return;
            }
            const std::size_t taken = std::min(readFrames, serverLevel);
            serverLevel -= taken;
            if (keepOutput) {
                output.insert(output.end(), server.begin(), server.begin() + static_cast<long>(taken));
                server.erase(server.begin(), server.begin() + static_cast<long>(taken));
            }
            if (taken < readFrames) {
                ++underflows;
                playing = false;
                backlog.serverRanDry();
            }
        };
        capture(leadFrames);
        answerServer(0.0, false);
        const double blockSeconds = blockFrames / (rate * (1.0 + mismatch));
        const double readSeconds = readFrames / rate;
        long captured = 0;
        long reads = 0;
        for (;;) {
            const double nextCapture = (captured + 1) * blockSeconds;
            const double nextRead = (reads + readPhase) * readSeconds;
            const double now = std::min(nextCapture, nextRead);
            if (now > seconds) {
                break;
            }
            const bool readFirst = nextRead <= nextCapture;
            if (readFirst) {
                read();
                ++reads;
            } else {
                capture(blockFrames);
                ++captured;
            }
            answerServer(now, !readFirst);
        }
        meanLatency = latencySum / static_cast<double>(std::max(1L, latencySamples));
        corrections = backlog.counters();
    }
};

// An hour of the two clocks 0.1% apart, either way: the latency stays in a band of a few blocks around
// the level the server starts from (it never grows with the mismatch), the server never runs dry, and the
// backlog corrects about as many frames as the clocks drift apart, only in the direction of the drift.
TEST(PlaybackBacklog, AnHourOfClocksAPointOnePercentApartKeepsTheLatencyInABand) {
    for (const double mismatch : {0.001, -0.001}) {
        TwoClockRun run{mismatch};
        run.run();
        SCOPED_TRACE(mismatch);
        EXPECT_GE(run.lowestLatency, serverStart - 2 * blockFrames);
        EXPECT_LE(run.highestLatency, serverStart + 3 * blockFrames);
        EXPECT_EQ(run.underflows, 0);
        const double drifted = std::abs(mismatch) * rate * run.seconds;
        const double corrected =
            static_cast<double>(mismatch > 0 ? run.corrections.framesDropped : run.corrections.framesInserted);
        EXPECT_NEAR(corrected, drifted, drifted * 0.05);
        EXPECT_LE(mismatch > 0 ? run.corrections.inserts : run.corrections.drops, 1u);
        std::printf("mismatch %+.3f: latency %zu..%zu frames, %llu cut, %llu repeated\n", mismatch, run.lowestLatency,
                    run.highestLatency, static_cast<unsigned long long>(run.corrections.drops),
                    static_cast<unsigned long long>(run.corrections.inserts));
    }
}

// However a start's timing falls (where the playback device's reads fall against the captured blocks,
// how much capture waits when the server first asks), the latency settles within a second at the level
// the server starts from: a user hears the same delay after every start. Starts lie within one block of
// each other for a server that takes up to a block at a time, and none runs dry.
TEST(PlaybackBacklog, EveryStartSettlesWithinABlockOfTheOthers) {
    for (const std::size_t readFrames : {blockFrames / 2, blockFrames}) {
        std::vector<double> means;
        for (const double readPhase : {0.05, 0.35, 0.65, 0.95}) {
            for (const std::size_t leadFrames : {std::size_t{0}, 2 * blockFrames, 5 * blockFrames}) {
                TwoClockRun run{0.0, 10.0};
                run.readFrames = readFrames;
                run.readPhase = readPhase;
                run.leadFrames = leadFrames;
                run.run();
                EXPECT_EQ(run.underflows, 0) << readFrames << " " << readPhase << " " << leadFrames;
                means.push_back(run.meanLatency);
            }
        }
        const auto [lowest, highest] = std::minmax_element(means.begin(), means.end());
        EXPECT_LE(*highest - *lowest, static_cast<double>(blockFrames))
            << "reads of " << readFrames << ": " << ::testing::PrintToString(means);
    }
}

// A server that ran dry after its start is held a block higher from then on (up to its target), so a
// machine whose wake-ups come late gets the room it needs while a quiet one keeps the short latency.
// Running dry while it starts changes nothing.
// Where the backlog fills a server up to, offered more than it plays for a few windows of answers: two
// blocks before each answer, with the server playing a block after it (or nothing, when `plays` is false).
std::size_t heldLevel(PlaybackBacklog& backlog, std::size_t target, std::size_t& serverLevel, bool plays = true) {
    const std::vector<float> block(blockFrames, 0.25f);
    std::vector<float> answer(target);
    std::size_t afterAnswer = 0;
    for (int i = 0; i < 400; ++i) {
        backlog.push(block.data(), blockFrames);
        backlog.push(block.data(), blockFrames);
        serverLevel += backlog.pull(answer.data(), target - serverLevel);
        afterAnswer = serverLevel;
        serverLevel -= plays ? std::min(serverLevel, blockFrames) : 0;
    }
    return afterAnswer;
}

TEST(PlaybackBacklog, AServerThatRanDryIsHeldABlockHigher) {
    PlaybackBacklog backlog(1, blockFrames, serverTarget, serverStart);
    backlog.serverRanDry();
    std::size_t serverLevel = 0;
    EXPECT_EQ(heldLevel(backlog, serverTarget, serverLevel), serverStart);
    backlog.serverRanDry();
    static_assert(serverStart + blockFrames == serverTarget);
    EXPECT_EQ(heldLevel(backlog, serverTarget, serverLevel), serverTarget);
    backlog.serverRanDry();  // never beyond the target
    EXPECT_EQ(heldLevel(backlog, serverTarget, serverLevel), serverTarget);
}

// A server that starts playing below three blocks (a short stream latency) would run dry at the first
// wake-up that comes a block late: it is held at its target.
TEST(PlaybackBacklog, AShortServerBufferIsHeldAtItsTarget) {
    constexpr std::size_t shortTarget = 697;  // the server's part of a 20 ms stream
    PlaybackBacklog backlog(1, blockFrames, shortTarget, shortTarget - serverRequestFrames);
    std::size_t serverLevel = 0;
    EXPECT_EQ(heldLevel(backlog, shortTarget, serverLevel), shortTarget);
}

// A server that takes nothing while it holds the level it is held at, though more than its whole buffer's
// worth was captured meanwhile, does not start playing at that level (PipeWire's graph reads a whole cycle
// at once, and a cycle may be longer than that level): it is held at its target, and it is held there
// still when it enlarges its buffer.
TEST(PlaybackBacklog, AServerThatTakesNothingAtTheHeldLevelIsHeldAtItsTarget) {
    PlaybackBacklog backlog(1, blockFrames, serverTarget, serverStart);
    std::size_t serverLevel = 0;
    EXPECT_EQ(heldLevel(backlog, serverTarget, serverLevel, false), serverTarget);
    constexpr std::size_t enlargedTarget = 2 * serverTarget;
    backlog.serverBufferChanged(enlargedTarget, serverStart);
    EXPECT_EQ(heldLevel(backlog, enlargedTarget, serverLevel, false), enlargedTarget);
}

// A server whose buffer grows under the stream (PipeWire's, when its graph's cycle grows) asks from its new
// target: each request is read against that, so the server is held where it was and gets no repeats.
TEST(PlaybackBacklog, ARequestIsMeasuredFromTheBufferTheServerHasNow) {
    PlaybackBacklog backlog(1, blockFrames, serverTarget, serverStart);
    std::size_t serverLevel = 0;
    EXPECT_EQ(heldLevel(backlog, serverTarget, serverLevel), serverStart);
    constexpr std::size_t enlargedTarget = 3 * serverTarget;
    backlog.serverBufferChanged(enlargedTarget, serverStart);
    EXPECT_EQ(heldLevel(backlog, enlargedTarget, serverLevel), serverStart);
    EXPECT_EQ(backlog.counters().inserts, 0u);
}

TEST(PlaybackBacklog, MatchedClocksNeedNoCorrection) {
    TwoClockRun run{0.0, 600.0};
    run.run();
    EXPECT_EQ(run.corrections.drops, 0u);
    EXPECT_EQ(run.corrections.inserts, 0u);
    EXPECT_EQ(run.underflows, 0);
}

// The splices are crossfaded: no sample steps much further from its neighbour than the sine's own
// steepest step, where a plain cut or repeat would jump by up to the whole amplitude.
TEST(PlaybackBacklog, CorrectionsSpliceWithoutAJump) {
    for (const double mismatch : {0.01, -0.01}) {
        TwoClockRun run{mismatch, 20.0, true};
        run.run();
        ASSERT_GT(run.corrections.drops + run.corrections.burstCuts + run.corrections.inserts, 10u);
        const double sineStep = 0.5 * 2.0 * std::numbers::pi * 440.0 / rate;
        double largestStep = 0.0;
        for (std::size_t i = 1; i < run.output.size(); ++i) {
            largestStep = std::max(largestStep, static_cast<double>(std::abs(run.output[i] - run.output[i - 1])));
        }
        EXPECT_LT(largestStep, 1.5 * sineStep + 1.0 / PlaybackBacklog::crossfadeFrames) << mismatch;
    }
}

// The amplitude of `hz` in a Hann-windowed stretch of `length` samples from `start`.
double toneIn(const std::vector<float>& samples, std::size_t start, std::size_t length, double hz) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (length - 1));
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += samples[start + i] * hann * std::cos(w);
        im -= samples[start + i] * hann * std::sin(w);
    }
    return 4.0 * std::hypot(re, im) / static_cast<double>(length);
}

// A correction of a tone must not break it: a splice that joins the tone in another phase cancels it for a
// moment and spreads its energy to other frequencies, which a listener hears as a crack in the voice every
// time a correction comes. Spliced where the waveforms meet, the tone stays whole in every 20 ms stretch.
TEST(PlaybackBacklog, CorrectionsKeepATonesPhase) {
    for (const double mismatch : {0.01, -0.01}) {
        TwoClockRun run{mismatch, 20.0, true};
        run.run();
        ASSERT_GT(run.corrections.drops + run.corrections.burstCuts + run.corrections.inserts, 10u);
        const std::size_t stretch = static_cast<std::size_t>(rate / 50);
        double weakest = 1.0;
        double strongestBeside = 0.0;
        // From the second on, when the server plays steadily.
        for (std::size_t start = static_cast<std::size_t>(rate); start + stretch <= run.output.size();
             start += stretch / 4) {
            weakest = std::min(weakest, toneIn(run.output, start, stretch, 440.0));
            strongestBeside = std::max(strongestBeside, std::max(toneIn(run.output, start, stretch, 220.0),
                                                                 toneIn(run.output, start, stretch, 880.0)));
        }
        EXPECT_GT(weakest, 0.45) << mismatch << ": the tone of 0.5 dips";
        EXPECT_LT(strongestBeside, 0.02) << mismatch << ": other frequencies rise";
    }
}

// Every frame captured goes to a server that has room for it: a frame kept back here waits as latency. A
// repeat made when nothing waits goes on from what was played last in its phase, without a jump; one repeat
// bridges the wait for each capture, and a capture that stops lets the server run dry.
TEST(PlaybackBacklog, AServerWithRoomGetsEveryFrameAndARepeatPerCaptureGoesOnFromWhatItPlayed) {
    constexpr std::size_t startsAtThreeBlocks = 3 * blockFrames;  // and is held there
    PlaybackBacklog backlog(1, blockFrames, serverTarget, startsAtThreeBlocks);
    std::vector<float> played;
    std::vector<float> answer(serverTarget);
    const auto give = [&](std::size_t serverLevel) {
        const std::size_t given = backlog.pull(answer.data(), serverTarget - serverLevel);
        played.insert(played.end(), answer.begin(), answer.begin() + static_cast<long>(given));
        return given;
    };
    double phase = 0.0;
    std::vector<float> block(blockFrames);
    while (played.size() < startsAtThreeBlocks) {
        for (auto& sample : block) {
            sample = static_cast<float>(0.5 * std::sin(phase));
            phase += 2.0 * std::numbers::pi * 440.0 / rate;
        }
        backlog.push(block.data(), blockFrames);
        EXPECT_EQ(give(played.size()), blockFrames);
        EXPECT_EQ(backlog.queuedFrames(), 0u);
    }
    // Nothing captured since, and the server has played all but half a block: what it gets is a repeat.
    EXPECT_GE(give(blockFrames / 2), blockFrames / 2);
    EXPECT_EQ(backlog.counters().inserts, 1u);
    EXPECT_EQ(backlog.queuedFrames(), 0u);
    const double sineStep = 0.5 * 2.0 * std::numbers::pi * 440.0 / rate;
    double largestStep = 0.0;
    for (std::size_t i = 1; i < played.size(); ++i) {
        largestStep = std::max(largestStep, static_cast<double>(std::abs(played[i] - played[i - 1])));
    }
    EXPECT_LT(largestStep, 1.5 * sineStep);
    EXPECT_GT(toneIn(played, played.size() - 2 * blockFrames, 2 * blockFrames, 440.0), 0.45);

    // Still nothing captured (a stalled capture, a voice muted on its way): the server runs dry rather than
    // play the same frames again, until capture comes again.
    EXPECT_EQ(give(0), 0u);
    EXPECT_EQ(backlog.counters().inserts, 1u);
    backlog.push(block.data(), blockFrames);
    EXPECT_EQ(give(0), blockFrames);
    EXPECT_GE(give(blockFrames / 2), blockFrames / 2);
    EXPECT_EQ(backlog.counters().inserts, 2u);
}

// Frames that stand in the backlog through a whole window of answers (a start that found the server
// already full, say) are latency only: they are cut, while the ordinary ebb and flow is left alone.
TEST(PlaybackBacklog, AStandingBacklogIsCutWithinAboutASecond) {
    PlaybackBacklog backlog(1, blockFrames, serverTarget, serverStart);
    const std::vector<float> block(blockFrames, 0.25f);
    std::vector<float> answer(serverTarget);
    for (int i = 0; i < 3; ++i)
        backlog.push(block.data(), blockFrames);
    for (int answers = 0; answers < 200; ++answers) {
        backlog.push(block.data(), blockFrames);
        // The server a block below the level it is held at, give or take.
        backlog.pull(answer.data(),
                     serverTarget - serverStart + (answers % 2 == 0 ? blockFrames - 100 : blockFrames + 100));
    }
    EXPECT_LE(backlog.queuedFrames(), PlaybackBacklog::crossfadeFrames + blockFrames + 100);
    EXPECT_EQ(backlog.counters().inserts, 0u);
}

// The server asks for its playback in the same cycle as it sends the capture. A request the backlog could
// answer only with part of a block, from a server that still holds all but at most that block of its level,
// is left for the capture; one it can answer whole, and one from a server further below its level or near
// running dry, is answered at once.
TEST(PlaybackBacklog, ARequestIsLeftForTheCaptureOnlyWhileTheServerHoldsEnough) {
    constexpr std::size_t shortTarget = 697;  // held at its target, as the server's part of a 20 ms stream
    struct Case {
        const char* what;
        std::size_t target;
        std::size_t start;
        std::size_t queued;
        std::size_t serverLevel;
        bool left;
    };
    const Case cases[]{
        {"part of a block queued, the server a block below its level", serverTarget, serverStart, 63,
         serverStart - blockFrames, true},
        {"nothing queued, the server half a block below its level", serverTarget, serverStart, 0,
         serverStart - blockFrames / 2, true},
        {"a whole block queued", serverTarget, serverStart, blockFrames, serverStart - blockFrames, false},
        {"the server more than a block below its level", serverTarget, serverStart, 63, serverStart - blockFrames - 1,
         false},
        {"the server under a cycle and a block from running dry", shortTarget, shortTarget - serverRequestFrames, 63,
         shortTarget - blockFrames, false},
    };
    const std::vector<float> frames(blockFrames, 0.25f);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        PlaybackBacklog backlog(1, blockFrames, test.target, test.start);
        backlog.push(frames.data(), test.queued);
        EXPECT_EQ(backlog.leaveForCapture(test.target - test.serverLevel), test.left);
        EXPECT_EQ(backlog.queuedFrames(), test.queued);
    }
}

// What waits when a request is left for the capture is the ordinary coming and going between capture and
// playback: the request counts as answered with all of it, and it is never cut as standing latency.
TEST(PlaybackBacklog, WhatWaitsForALeftRequestIsNotCutAsStanding) {
    PlaybackBacklog backlog(1, blockFrames, serverTarget, serverStart);
    const std::vector<float> block(blockFrames, 0.25f);
    std::vector<float> answer(serverTarget);
    constexpr std::size_t keptBack = 200;  // more than a standing backlog is cut from
    backlog.push(block.data(), keptBack);
    std::size_t serverLevel = serverStart;
    std::size_t left = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        serverLevel -= blockFrames;
        left += backlog.leaveForCapture(serverTarget - serverLevel) ? 1 : 0;
        backlog.push(block.data(), blockFrames);
        serverLevel += backlog.pull(answer.data(), serverTarget - serverLevel);
    }
    EXPECT_EQ(left, 1000u);
    EXPECT_EQ(backlog.queuedFrames(), keptBack);
    EXPECT_EQ(backlog.counters().drops, 0u);
    EXPECT_EQ(backlog.counters().inserts, 0u);
}

// A burst (a capture thread that stalled, then delivered everything at once) is cut back at the next
// answer, so it does not stay as latency.
TEST(PlaybackBacklog, ABurstIsCutBackToAboutOneBlock) {
    PlaybackBacklog backlog(2, blockFrames, serverTarget, serverStart);
    const std::vector<float> burst(2 * 40 * blockFrames, 0.25f);
    backlog.push(burst.data(), 40 * blockFrames);
    std::vector<float> answer(2 * 4 * blockFrames);
    EXPECT_EQ(backlog.pull(answer.data(), 0), 0u);
    const std::size_t kept = backlog.queuedFrames();
    EXPECT_LE(kept, blockFrames + PlaybackBacklog::crossfadeFrames);
    EXPECT_EQ(backlog.counters().burstCuts, 1u);
    // What was kept goes out whole once the server has room, as it was captured.
    EXPECT_EQ(backlog.pull(answer.data(), 2 * blockFrames), kept);
    EXPECT_TRUE(
        std::all_of(answer.begin(), answer.begin() + static_cast<long>(2 * kept), [](float s) { return s == 0.25f; }));
}

}  // namespace playback_backlog_test
}  // namespace kestrane::audioagent
