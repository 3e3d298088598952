/*
 * Feeds generated sine tones and quiet blocks to the feedback detector, then to the monitor that
 * wraps it and turns changes of its verdict into events. A tone has to hold for about two seconds
 * of blocks before it counts as feedback, so the tests supply more blocks than that history needs.
 * Frequencies are compared exactly, because the detector reports a bin number times a bin width
 * cut to whole hertz.
 */
#include "kestrane/engine/AcousticFeedbackDetector.hpp"
#include "kestrane/engine/AcousticFeedbackMonitor.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace feedback_detector_test {

using kestrane::core::AcousticFeedbackDetector;
using kestrane::core::AcousticFeedbackMonitor;
using kestrane::core::EventPayload;
using kestrane::core::FeedbackEvent;

// The phase is computed in double from the sample index, so it gathers no rounding error over long
// tones and stays continuous when a caller cuts the result into blocks.
std::vector<float> sine(double frequency, int sampleRate, std::size_t frames, float amplitude) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] =
            amplitude *
            static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate));
    }
    return samples;
}

TEST(AcousticFeedbackDetector, ASteadyToneIsDeclaredAfterTwoSecondsAtTheTruncatedBinFrequency) {
    AcousticFeedbackDetector detector(48000);
    const std::vector<float> tone = sine(3000.0, 48000, 256 * 400, 0.5f);
    int declaredAt = 0;
    for (int block = 1; block <= 400 && declaredAt == 0; ++block) {
        detector.process(tone.data() + static_cast<std::size_t>(block - 1) * 256, 256);
        if (detector.isFeedbackDetected()) {
            declaredAt = block;
        }
    }
    // Two seconds at 48000 Hz are 96000 samples, or 375 blocks of 256; the loop stops at the first
    // block that declares feedback.
    EXPECT_EQ(declaredAt, 375);
    const auto* metrics = detector.getMetrics();
    // The bin width is 48000 / 1024 = 46.875 Hz, cut to 46. 3000 Hz falls in bin 64, and 64 * 46 =
    // 2944.
    EXPECT_EQ(metrics->feedbackFrequency, 2944.0f);
    // The tone stays in the same bin in every block, so the history has no spread.
    EXPECT_EQ(metrics->feedbackCacheStdValue, 0.0f);
    EXPECT_EQ(metrics->fftSize, 1024);
    EXPECT_EQ(metrics->sampleRate, 48000);
    EXPECT_EQ(metrics->currentFrameSize, 256u);
    EXPECT_TRUE(metrics->hasPAPR);
    EXPECT_NEAR(metrics->feedbackFreqPAPR, 19.0f, 1.5f);
    EXPECT_GT(metrics->feedbackFreqPHPR, 10.0f);
}

TEST(AcousticFeedbackDetector, HistoryLengthIsTwoSecondsOfBlocks) {
    // The length is rounded down: 88200 / 256 = 344.5 gives 344, while 96000 / 256 is exactly 375.
    for (const auto& [rate, length] : {std::pair{44100, 344}, std::pair{48000, 375}}) {
        AcousticFeedbackDetector detector(rate);
        detector.setFrameSize(256);
        EXPECT_EQ(detector.getHistoryLength(), length) << rate;
    }
}

TEST(AcousticFeedbackDetector, QuietAndEmptyBlocksDeclareNothing) {
    AcousticFeedbackDetector detector(44100);
    const std::vector<float> tone = sine(2000.0, 44100, 256 * 400, 0.5f);
    for (std::size_t block = 0; block < 400; ++block) {
        detector.process(tone.data() + block * 256, 256);
    }
    ASSERT_TRUE(detector.isFeedbackDetected());
    // A block of zero frames leaves the verdict as it was, whereas one quiet block, at 0.005,
    // withdraws it at once and resets the frequency.
    detector.process(tone.data(), 0);
    EXPECT_TRUE(detector.isFeedbackDetected());
    const std::vector<float> quiet(256, 0.005f);
    detector.process(quiet.data(), 256);
    EXPECT_FALSE(detector.isFeedbackDetected());
    EXPECT_EQ(detector.getFeedbackFrequency(), 0.0f);
}

TEST(AcousticFeedbackDetector, BlocksUpToTheLargestBlockSizeAreTaken) {
    AcousticFeedbackDetector detector(44100);
    const std::vector<float> tone = sine(2000.0, 44100, 4096 * 30, 0.5f);
    // The history length depends on the frame size, so the size is set before the first block.
    detector.setFrameSize(4096);
    for (std::size_t block = 0; block < 30; ++block) {
        detector.process(tone.data() + block * 4096, 4096);
    }
    EXPECT_TRUE(detector.isFeedbackDetected());  // 2 s of 4096-sample blocks is 21 blocks
}

class RecordingEvents : public kestrane::core::IEventSystemService {
public:
    void postEvent(std::int32_t type, const EventPayload& payload) override {
        EXPECT_EQ(type, 5);
        // std::get throws if the payload is of another kind, so a wrong payload cannot pass
        // unnoticed.
        feedback.push_back(std::get<FeedbackEvent>(payload));
    }
    std::vector<FeedbackEvent> feedback;
};

TEST(AcousticFeedbackMonitor, PostsOneEventWhenFeedbackStartsAndOneWhenItEnds) {
    RecordingEvents events;
    AcousticFeedbackMonitor monitor(events);
    const std::vector<float> tone = sine(2000.0, 44100, 256 * 400, 0.5f);
    monitor.process(tone.data(), 256);  // disabled: nothing
    monitor.setEnabled(true);
    for (std::size_t block = 0; block < 400; ++block) {
        monitor.process(tone.data() + block * 256, 256);
    }
    // Feedback is declared after 344 blocks and lasts for the remaining 56, yet only the change
    // posts an event.
    ASSERT_EQ(events.feedback.size(), 1u);
    EXPECT_TRUE(events.feedback[0].isAcousticFeedbackActive);
    EXPECT_EQ(events.feedback[0].metrics.feedbackFrequency, 1978.0f);  // bin 46 of 43 Hz
    const std::vector<float> silence(256, 0.0f);
    monitor.process(silence.data(), 256);
    // The first silent block ends the feedback; the second must add no further event.
    monitor.process(silence.data(), 256);
    ASSERT_EQ(events.feedback.size(), 2u);
    EXPECT_FALSE(events.feedback[1].isAcousticFeedbackActive);
    EXPECT_EQ(events.feedback[1].metrics.feedbackFrequency, 0.0f);
}

// No block is processed here, so the new rate has to be visible from the setter alone.
TEST(AcousticFeedbackMonitor, TakesANewSampleRateEvenBeforeItsFirstBlock) {
    RecordingEvents events;
    AcousticFeedbackMonitor monitor(events);
    EXPECT_EQ(monitor.getSampleRate(), 44100);
    monitor.setSampleRate(48000.0f);
    EXPECT_EQ(monitor.getSampleRate(), 48000);
}

}  // namespace feedback_detector_test
