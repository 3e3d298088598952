// The tracker's set-up per rate and mode, its refusal of rates it has no filter for, and its ring clock.
#include "kestrane/signal/F0Tracker.hpp"
#include "kestrane/signal/Transformer.hpp"

#include "PulseTrain.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

using namespace kestrane::signal;

namespace f0_tracker_test {

// The rate divided by the factor gives analysisRate, as 44100 / 4 = 11025. Both frame lengths
// follow from that lower rate: 44100, 22050 and 11025 share 705 and 641, so a new row with a known
// analysis rate must repeat its lengths.
struct RateSetUp {
    float rate;
    double analysisRate;
    int factor;
    int frameLength;
    int lowLatencyFrameLength;
};

const RateSetUp setUps[] = {
    {44100, 11025, 4, 705, 641}, {48000, 12000, 4, 939, 853},   {22050, 11025, 2, 705, 641},
    {24000, 12000, 2, 939, 853}, {32000, 16000, 2, 1409, 1281}, {16000, 16000, 1, 1409, 1281},
    {12000, 12000, 1, 939, 853}, {11025, 11025, 1, 705, 641},   {8000, 8000, 1, 563, 513},
};

class TrackerSetUp : public testing::TestWithParam<RateSetUp> {};

TEST_P(TrackerSetUp, AnalysisRateDecimationAndFrameLengthFollowTheInputRate) {
    const RateSetUp& s = GetParam();
    auto parameters = std::make_unique<LuF0RT::CTransformer>();
    LuF0RT::CF0Tracker tracker(*parameters, s.rate);
    EXPECT_TRUE(tracker.usable());
    EXPECT_EQ(tracker.analysisRate(), s.analysisRate);
    EXPECT_EQ(tracker.decimationFactor(), s.factor);
    // A factor of 1, as at 16000, must leave the tracker with no decimator at all.
    EXPECT_EQ(tracker.hasDecimator(), s.factor > 1);
    EXPECT_EQ(tracker.frameLength(), s.frameLength);
    // Slot 5 is the last of the six pointers handed to analyseFrame, which holds the newest frame;
    // the set-up with parameter 134 at 1 expects slot 0 instead.
    EXPECT_EQ(tracker.frameIndex(), 5);
    EXPECT_EQ(tracker.windowType(), WindowType::Cosine4);

    parameters->setParameter(134, 1.0f, 0.0f);
    LuTransRT::CTransformer transParameters;
    transParameters.setParameter(134, 1.0f, 0.0f);
    LuTransRT::CF0Tracker lowLatency(transParameters, s.rate);
    EXPECT_EQ(lowLatency.frameLength(), s.lowLatencyFrameLength);
    EXPECT_EQ(lowLatency.frameIndex(), 0);
    EXPECT_EQ(lowLatency.windowType(), WindowType::WarpedCosine4);
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique. The
// cast to int gives "44100", where to_string on the float would give "44100.000000" with a dot in
// it.
INSTANTIATE_TEST_SUITE_P(Rates, TrackerSetUp, testing::ValuesIn(setUps),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.rate)); });

TEST(TrackerSetUp, ModesChangeRateAndWindow) {
    auto parameters = std::make_unique<LuF0RT::CTransformer>();
    parameters->setParameter(133, 5.0f, 0.0f);
    parameters->setParameter(13, 100.0f, 123456.0f);
    LuF0RT::CF0Tracker five(*parameters, 44100.0f);
    EXPECT_EQ(five.analysisRate(), 22050.0);
    EXPECT_EQ(five.decimationFactor(), 2);
    EXPECT_EQ(five.windowLength(), 2205);
    EXPECT_EQ(five.frameLength(), 1103);

    // The parameter object is reused and nothing here sets parameter 13 back from 100, so a case
    // added below starts from both earlier settings.
    parameters->setParameter(133, 1.0f, 0.0f);
    LuF0RT::CF0Tracker one(*parameters, 44100.0f);
    EXPECT_EQ(one.analysisRate(), 44100.0);
    EXPECT_FALSE(one.hasDecimator());
    EXPECT_EQ(one.frameLength(), 1397);
}

// A floating-point division by zero gives infinity, and converting infinity to an integer length
// is undefined in C++. Both tracker variants must therefore arrive at the same finite 4410
// samples.
TEST(TrackerSetUp, ALowestPitchOfZeroGivesAFiniteWindowInTheModesThatDivideByIt) {
    for (const float mode : {6.0f, 7.0f}) {
        auto parameters = std::make_unique<LuF0RT::CTransformer>();
        parameters->setParameter(133, mode, 0.0f);
        parameters->setParameter(12, 0.0f, 123456.0f);
        LuF0RT::CF0Tracker tracker(*parameters, 44100.0f);
        LuTransRT::CTransformer transParameters;
        transParameters.setParameter(133, mode, 0.0f);
        transParameters.setParameter(12, 0.0f, 123456.0f);
        LuTransRT::CF0Tracker trans(transParameters, 44100.0f);
        EXPECT_EQ(tracker.windowLength(), 4410) << mode;
        EXPECT_EQ(trans.windowLength(), 4410) << mode;
        EXPECT_GT(tracker.frameLength(), 1);
    }
}

TEST(TrackerSetUp, RatesWithoutADecimationFilterAreRefusedNotRunUndecimated) {
    auto parameters = std::make_unique<LuF0RT::CTransformer>();
    for (const float rate : {96000.0f, 88200.0f, 40000.0f, 192000.0f, 4000.0f, 0.0f, -44100.0f}) {
        EXPECT_FALSE(LuF0RT::CF0Tracker::supportsRate(rate, 0)) << rate;
        // Construction with a refused rate does not throw. It leaves an object whose usable() is
        // false, so a caller has to ask before pushing samples.
        LuF0RT::CF0Tracker tracker(*parameters, rate);
        EXPECT_FALSE(tracker.usable()) << rate;
    }
    EXPECT_TRUE(LuF0RT::CF0Tracker::supportsRate(44100.0f, 0));
}

TEST(TrackerInput, PushingAdvancesTheRingByTheDecimatedCountAndWraps) {
    auto parameters = std::make_unique<LuF0RT::CTransformer>();
    LuF0RT::CF0Tracker tracker(*parameters, 44100.0f);
    const std::vector<float> block(256, 0.25f);
    tracker.pushSamples(block.data(), 256);
    // The ring counts samples after decimation: 256 at 44100 Hz divided by the factor 4 makes 64,
    // which last about 5.8 ms at 11025 Hz.
    EXPECT_EQ(tracker.writePosition(), 64);
    EXPECT_DOUBLE_EQ(tracker.ringEndTime(), 64.0 / 11025.0);
    // Integer division makes 44100 / 64 * 4 equal 2756 pushes, the one above included. They write
    // 176384 samples, so the ring of 44100 wraps three times and the position ends at 44084, while
    // samplesWritten keeps counting.
    for (int i = 1; i < 44100 / 64 * 4; ++i)
        tracker.pushSamples(block.data(), 256);
    EXPECT_EQ(tracker.samplesWritten(), 44100 / 64 * 4 * 64);
    EXPECT_EQ(tracker.writePosition(), tracker.samplesWritten() % 44100);
}

// A frame queue as the analysis driver keeps it: six frames, the newest analysed.
struct FrameQueue {
    std::array<LuF0RT::CSMSFrame, 6> frames;
    std::array<LuF0RT::CSMSFrame*, 6> pointers{};
    // The pointers refer to this object's own frames, so a copied queue would still point into the
    // one it was copied from.
    FrameQueue() {
        for (int i = 0; i < 6; ++i)
            pointers[i] = &frames[i];
    }
};

TEST(TrackerInput, KeepsTrackingPastTwoToTheThirtyFirstSamples) {
    // At 48 kHz in the full-rate mode the sample count passes 2^31 after about twelve hours.
    auto parameters = std::make_unique<LuF0RT::CTransformer>();
    parameters->setParameter(133, 1.0f, 0.0f);
    parameters->setParameter(64, 1.0f, 123456.0f);  // voiced: these frames carry no waveform measures
    LuF0RT::CF0Tracker tracker(*parameters, 48000.0f);
    // The count starts 4800 samples short of 2^31 and reaches it after ten of the hundred pushes
    // of 480. The 1 is 64 bits wide because 2^31 does not fit a 32-bit int.
    const std::int64_t start = (std::int64_t{1} << 31) - 4800;
    tracker.setClock(start);
    std::vector<float> tone = steadyPulseTrain(48000, 48000, 200.0);
    for (float& x : tone)
        x *= 32767.0f;
    FrameQueue queue;
    for (int offset = 0; offset < 48000; offset += 480) {
        tracker.pushSamples(tone.data() + offset, 480);
    }
    EXPECT_EQ(tracker.samplesWritten(), start + 48000);
    EXPECT_GT(tracker.samplesWritten(), std::int64_t{1} << 31);
    // The six times lie 100 to 75 ms before the ring's end, which is itself 0.9 s past the
    // crossing, so the samples around them have positions above 2^31.
    for (int i = 0; i < 6; ++i) {
        queue.frames[i].time = tracker.ringEndTime() - 0.1 + 0.005 * i;
        tracker.analyseFrame(queue.frames[i].time, queue.pointers.data());
        std::rotate(queue.pointers.begin(), queue.pointers.begin() + 1, queue.pointers.end());
    }
    // The difference is taken in cents, 1200 to the octave; 20 cents around 200 Hz allows roughly
    // 197.7 to 202.3 Hz.
    EXPECT_NEAR(1200.0 * std::log2(queue.pointers[5]->pitch / 200.0), 0.0, 20.0);
}

TEST(TrackerSilence, AFrameOfZerosIsUnvoicedAndResetsTheRun) {
    auto parameters = std::make_unique<LuF0RT::CTransformer>();
    LuF0RT::CF0Tracker tracker(*parameters, 16000.0f);
    const std::vector<float> zeros(16000, 0.0f);
    tracker.pushSamples(zeros.data(), 16000);
    FrameQueue queue;
    // The stale 123 proves that the analysis writes the 0 itself.
    queue.frames[5].pitch = 123.0f;
    tracker.analyseFrame(0.5, queue.pointers.data());
    EXPECT_EQ(queue.frames[5].pitch, 0.0f);
    // Unvoiced is a result and not a missing value: the pitch bit is set although the pitch is 0.
    EXPECT_NE(queue.frames[5].flags & frameBits::pitch, 0u);
    EXPECT_EQ(tracker.voicedRun(), 0);
    EXPECT_EQ(tracker.pitchHistory().back(), 0.0f);
}

}  // namespace f0_tracker_test
