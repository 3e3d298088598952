#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <vector>

namespace feedback_loop_test {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEngine;
using kestrane::core::FeedbackEvent;

std::atomic<int> starts{0};
std::atomic<float> startFrequency{0.0f};

// The room between loudspeaker and microphone: a resonance, a gain above one and 20 ms of way, with the
// loudspeaker's soft clipping that keeps a howl from growing without end.
class Room {
public:
    Room(int sampleRate, double gain) : delay_(static_cast<std::size_t>(sampleRate / 50)), gain_(gain) {
        const double w = 2.0 * std::numbers::pi * 1500.0 / sampleRate;
        const double alpha = std::sin(w) / (2.0 * 8.0);
        const double a0 = 1.0 + alpha;
        b0_ = alpha / a0;
        a1_ = -2.0 * std::cos(w) / a0;
        a2_ = (1.0 - alpha) / a0;
    }

    // What reaches the microphone at sample n of the loudspeaker's output so far.
    float echoAt(std::size_t n) const { return n < delay_ ? 0.0f : played_[n - delay_]; }

    // The loudspeaker plays the engine's next processed sample.
    void play(float sample) {
        const double x = gain_ * sample;
        const double y = b0_ * (x - x2_) - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        played_.push_back(static_cast<float>(0.8 * std::tanh(y)));
    }

private:
    std::size_t delay_;
    double gain_;
    double b0_, a1_, a2_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    std::vector<float> played_;
};

const std::vector<float>& speech(int sampleRate) {
    static std::map<int, std::vector<float>> cache;
    auto& samples = cache[sampleRate];
    if (samples.empty()) {
        samples = kestrane::testing::spokenPhrase(
            "Hello there, this is a test of the feedback detector. It should stay calm while I talk and notice when "
            "the room starts to howl.",
            sampleRate, 0.5, 4.0);
    }
    return samples;
}

// Runs the speech through the engine in blocks of 256 with the processed output fed back through a room
// of that gain (0: no loop), and answers how often the host heard that a feedback loop started.
int feedbackStarts(int sampleRate, double roomGain) {
    const std::vector<float>& talk = speech(sampleRate);
    EXPECT_FALSE(talk.empty());
    AudioEngine engine;
    engine.setSampleRate(static_cast<float>(sampleRate));
    engine.feedbackMonitor().setEnabled(true);
    starts = 0;
    engine.events().setFeedbackCallback([](FeedbackEvent event) {
        if (event.isAcousticFeedbackActive) {
            ++starts;
            startFrequency = event.metrics.feedbackFrequency;
        }
    });
    Room room(sampleRate, roomGain);
    std::vector<float> block(256);
    for (std::size_t done = 0; done + 256 <= talk.size(); done += 256) {
        for (std::size_t i = 0; i < 256; ++i) {
            block[i] = 0.5f * talk[done + i] + room.echoAt(done + i);
        }
        AudioBuffer buffer;
        buffer.channelCount = 1;
        buffer.frameCount = 256;
        buffer.channels[0] = block.data();
        engine.processor().processBuffer(buffer, &engine);
        for (float sample : block) {
            room.play(sample);
        }
        engine.events().runDeferredCallbacks();
    }
    return starts.load();
}

class FeedbackLoop : public testing::TestWithParam<int> {};

TEST_P(FeedbackLoop, IsFoundInALoopThroughTheRoomAndNotInSpeechAlone) {
    EXPECT_EQ(feedbackStarts(GetParam(), 0.0), 0);
    EXPECT_EQ(feedbackStarts(GetParam(), 3.0), 1);
    EXPECT_NEAR(startFrequency.load(), 1500.0f, 100.0f);
}

INSTANTIATE_TEST_SUITE_P(SampleRates, FeedbackLoop, testing::Values(44100, 48000));

}  // namespace feedback_loop_test
