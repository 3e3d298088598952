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
constexpr std::size_t serverTarget = 960;  // 20 ms

// A capture device and a playback device on clocks `mismatch` apart (0.001: the capture clock runs 0.1%
// fast), with a sound server between them that holds up to its target, asks for what it lacks and, after
// running dry, waits until it holds its target again. When `keepOutput` is set, capture blocks are a
// sine and every frame that reaches the server's output is kept.
struct TwoClockRun {
    explicit TwoClockRun(double clockMismatch, double runSeconds = 3600.0, bool keepEveryFrame = false)
        : mismatch(clockMismatch), seconds(runSeconds), keepOutput(keepEveryFrame) {}

    const double mismatch;
    const double seconds;
    const bool keepOutput;

    std::size_t lowestLatency = SIZE_MAX;  // frames waiting in the backlog and the server, after settling
    std::size_t highestLatency = 0;
    int underflows = 0;
    PlaybackBacklog::Counters corrections;
    std::vector<float> output;

    void run() {
        PlaybackBacklog backlog(1, blockFrames, serverTarget);
        std::vector<float> block(blockFrames);
        std::vector<float> answer(4 * serverTarget);
        std::deque<float> server;  // what the server holds, oldest first (only when the output is kept)
        std::size_t serverLevel = 0;
        bool playing = false;
        double phase = 0.0;
        double playedUpTo = 0.0;  // frames the playback device has consumed, in its own clock
        const double blockSeconds = blockFrames / (rate * (1.0 + mismatch));
        const auto blocks = static_cast<long>(seconds / blockSeconds);
        for (long index = 0; index < blocks; ++index) {
            const double now = (index + 1) * blockSeconds;
            const auto consume = static_cast<std::size_t>(now * rate - playedUpTo);
            playedUpTo += static_cast<double>(consume);
            if (playing) {
                const std::size_t taken = std::min(consume, serverLevel);
                serverLevel -= taken;
                if (keepOutput) {
                    output.insert(output.end(), server.begin(), server.begin() + static_cast<long>(taken));
                    server.erase(server.begin(), server.begin() + static_cast<long>(taken));
                }
                if (taken < consume) {
                    ++underflows;
                    playing = false;
                }
            }
            for (auto& sample : block) {
                sample = keepOutput ? static_cast<float>(0.5 * std::sin(phase)) : 0.0f;
                phase += 2.0 * std::numbers::pi * 440.0 / rate;
            }
            backlog.push(block.data(), blockFrames);
            const std::size_t wanted = serverTarget - std::min(serverTarget, serverLevel);
            const std::size_t given = backlog.pull(answer.data(), wanted);
            serverLevel += given;
            if (keepOutput) {
                server.insert(server.end(), answer.begin(), answer.begin() + static_cast<long>(given));
            }
            playing = playing || serverLevel >= serverTarget;
            if (now > 1.0) {
                const std::size_t latency = serverLevel + backlog.queuedFrames();
                lowestLatency = std::min(lowestLatency, latency);
                highestLatency = std::max(highestLatency, latency);
            }
        }
        corrections = backlog.counters();
    }
};

// An hour of the two clocks 0.1% apart, either way: the latency stays in a band of a few blocks around
// the server's target (it never grows with the mismatch), the server never runs dry, and the backlog
// corrects about as many frames as the clocks drift apart, only in the direction of the drift (beyond
// the one block of silence that fills the server before the first capture arrives).
TEST(PlaybackBacklog, AnHourOfClocksAPointOnePercentApartKeepsTheLatencyInABand) {
    for (const double mismatch : {0.001, -0.001}) {
        TwoClockRun run{mismatch};
        run.run();
        SCOPED_TRACE(mismatch);
        EXPECT_GE(run.lowestLatency, serverTarget - 2 * blockFrames);
        EXPECT_LE(run.highestLatency, serverTarget + 2 * blockFrames);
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

TEST(PlaybackBacklog, MatchedClocksNeedNoCorrection) {
    TwoClockRun run{0.0, 600.0};
    run.run();
    EXPECT_EQ(run.corrections.drops, 0u);
    EXPECT_LE(run.corrections.inserts, 1u);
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

// Frames that stand in the backlog through a whole window of answers (a start that found the server
// already full, say) are latency only: they are cut, while the ordinary ebb and flow is left alone.
TEST(PlaybackBacklog, AStandingBacklogIsCutWithinAboutASecond) {
    PlaybackBacklog backlog(1, blockFrames, serverTarget);
    const std::vector<float> block(blockFrames, 0.25f);
    std::vector<float> answer(serverTarget);
    for (int i = 0; i < 3; ++i)
        backlog.push(block.data(), blockFrames);
    for (int answers = 0; answers < 200; ++answers) {
        backlog.push(block.data(), blockFrames);
        backlog.pull(answer.data(), answers % 2 == 0 ? blockFrames - 100 : blockFrames + 100);  // jitter
    }
    EXPECT_LE(backlog.queuedFrames(), PlaybackBacklog::crossfadeFrames + blockFrames + 100);
    EXPECT_EQ(backlog.counters().inserts, 0u);
}

// A burst (a capture thread that stalled, then delivered everything at once) is cut back at the next
// answer, so it does not stay as latency.
TEST(PlaybackBacklog, ABurstIsCutBackToAboutOneBlock) {
    PlaybackBacklog backlog(2, blockFrames, serverTarget);
    const std::vector<float> burst(2 * 40 * blockFrames, 0.25f);
    backlog.push(burst.data(), 40 * blockFrames);
    std::vector<float> answer(2 * 4 * blockFrames);
    EXPECT_EQ(backlog.pull(answer.data(), 0), 0u);
    EXPECT_LE(backlog.queuedFrames(), blockFrames + PlaybackBacklog::crossfadeFrames);
    EXPECT_EQ(backlog.counters().burstCuts, 1u);
    EXPECT_EQ(backlog.pull(answer.data(), blockFrames), blockFrames);
    EXPECT_TRUE(std::all_of(answer.begin(), answer.begin() + 2 * blockFrames, [](float s) { return s == 0.25f; }));
}

}  // namespace playback_backlog_test
}  // namespace kestrane::audioagent
