// Controls that other threads may touch while the audio thread processes: compressor envelopes and
// time constants, the level follower's talking flags and the reverb's input summing.

#include "kestrane/dsp/EnvelopeGainComputer.hpp"
#include "kestrane/dsp/LevelFollower.hpp"
#include "kestrane/dsp/ReverbModel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace kestrane::dsp;

namespace {

// 2000 blocks of 256 frames make 512,000 frames for each test, about 10.7 seconds of audio at 48
// kHz, so the two threads have a long stretch in which to overlap.
constexpr int kBlocks = 2000;
constexpr std::size_t kBlock = 256;

// Calls control in a tight loop on a second thread while the calling thread runs processBlock
// kBlocks times. Nothing paces the two against each other, so the number of control calls differs
// from run to run.
template <typename Control>
void whileProcessing(Control&& control, const std::function<void()>& processBlock) {
    std::atomic<bool> done{false};
    std::thread controller([&] {
        while (!done.load())
            control();
    });
    for (int i = 0; i < kBlocks; ++i)
        processBlock();
    done.store(true);
    // Joining before returning keeps the callers' locals, captured by reference, alive for as long
    // as the controller uses them, and lets a test read its results afterwards without a race.
    controller.join();
}

TEST(ControlThreadConcurrency, CompressorAcceptsResetsAndTimeChanges) {
    EnvelopeGainComputer compressor(0.0f, 4.0f, -20.0f, 5.0f, 50.0f, 0.0f, 48000.0f);
    std::vector<float> block(kBlock);
    bool finite = true;
    int toggle = 0;
    whileProcessing(
        [&] {
            compressor.resetEnvelope();
            // The increment happens here and setRelease reads the same count, so the times change
            // in pairs: 5 and 50 ms on odd passes, 10 and 80 ms on even ones.
            compressor.setAttack(++toggle % 2 ? 5.0f : 10.0f);
            compressor.setRelease(toggle % 2 ? 50.0f : 80.0f);
        },
        [&] {
            // Processing works in place, so the input level has to be written again before each
            // block.
            std::fill(block.begin(), block.end(), 0.9f);
            compressor.processStereo(block.data(), block.data(), kBlock);
            for (float v : block)
                finite = finite && std::isfinite(v) && v <= 0.9f;
        });
    EXPECT_TRUE(finite);
}

TEST(ControlThreadConcurrency, TalkingFlagsAreReadAndClearedElsewhere) {
    LevelFollower follower(44100.0f);
    const std::vector<float> loud(kBlock, 0.3f), quiet(kBlock, 0.0005f);
    int blocks = 0;
    whileProcessing(
        [&] {
            if (follower.isTalking())
                follower.resetTalking();
        },
        [&] {
            // Blocks 1 to 49 are quiet, 50 to 99 loud, 100 to 149 quiet and so on, which gives the
            // follower repeated onsets and pauses.
            const auto& block = (++blocks / 50) % 2 ? loud : quiet;
            follower.processMono(block.data(), kBlock, false);
        });
    // The controller may have made its last check before the final blocks ran, so the flag is
    // cleared once more now that no other thread touches it.
    follower.resetTalking();
    EXPECT_FALSE(follower.isTalking());
}

TEST(ControlThreadConcurrency, ReverbInputSummingSwitchesWhileRendering) {
    auto reverb = std::make_unique<ReverbModel>();
    std::vector<float> left(kBlock, 0.1f), right(kBlock, 0.0f), outLeft(kBlock), outRight(kBlock);
    bool sum = false;
    bool finite = true;
    whileProcessing([&] { reverb->setSumInputs(sum = !sum); },
                    [&] {
                        reverb->processReplace(left.data(), right.data(), outLeft.data(), outRight.data(), kBlock, 1);
                        for (float v : outRight)
                            finite = finite && std::isfinite(v);
                    });
    EXPECT_TRUE(finite);
}

}  // namespace
