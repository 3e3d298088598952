// The SAC pitch engine on real signals: pulse trains, a glide, silence, noise, speech, a pitch step.
#include "kestrane/signal/F0SacEngine.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include "PulseTrain.hpp"
#include "RandomSignal.hpp"
#include "ReferencePitch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

using namespace kestrane::signal;

namespace f0_sac_engine_test {

constexpr int block = 256;

// One answer of the engine: the input sample count after the call and the pitch it wrote.
struct Estimate {
    std::int64_t end;
    float pitch;
    int result;
};

std::vector<Estimate> track(F0SacEngine& engine, const std::vector<float>& signal, int unit) {
    std::vector<Estimate> out;
    for (std::size_t offset = 0; offset + block <= signal.size(); offset += block) {
        float pitch = unit == 1 ? -10000.0f : 0.0f;
        const int result = engine.compute(signal.data() + offset, pitch, unit);
        out.push_back({static_cast<std::int64_t>(offset + block), pitch, result});
    }
    return out;
}

F0SacEngine configured(int rate) {
    F0SacEngine engine;
    EXPECT_EQ(engine.configure(rate, block, block), F0SacEngine::configured);
    return engine;
}

double centsBetween(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

struct Tone {
    int rate;
    double hz;
};

class SteadyPulseTrain : public testing::TestWithParam<Tone> {};

TEST_P(SteadyPulseTrain, IsTrackedWithinTwentyCentsAfterTheDelay) {
    const auto [rate, hz] = GetParam();
    F0SacEngine engine;
    ASSERT_EQ(engine.configure(rate, block, block), 0);
    const auto estimates = track(engine, steadyPulseTrain(rate, rate, hz), 0);
    int checked = 0;
    for (const Estimate& e : estimates) {
        if (e.end < engine.getDelaySamples() + rate / 10)
            continue;
        ASSERT_GT(e.pitch, 0.0f) << "unvoiced at sample " << e.end;
        EXPECT_NEAR(centsBetween(e.pitch, hz), 0.0, 20.0) << "at sample " << e.end;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

std::vector<Tone> tones() {
    std::vector<Tone> out;
    for (const int rate : {16000, 44100, 48000})
        for (const double hz : {80.0, 110.0, 150.0, 220.0, 330.0, 500.0, 650.0, 800.0})
            out.push_back({rate, hz});
    return out;
}

INSTANTIATE_TEST_SUITE_P(RatesAndPitches, SteadyPulseTrain, testing::ValuesIn(tones()), [](const auto& info) {
    return std::to_string(info.param.rate) + "Hz_" + std::to_string(static_cast<int>(info.param.hz));
});

TEST(F0SacEngine, FollowsAGlideUpwardsWithoutTurningBack) {
    const int rate = 44100;
    const int count = 2 * rate;
    F0SacEngine engine = configured(rate);
    // 150 to 300 Hz over two seconds, exponentially.
    const auto glide =
        pulseTrain(count, rate, [&](int i) { return 150.0 * std::pow(2.0, static_cast<double>(i) / count); });
    float previous = -FLT_MAX;
    int voiced = 0;
    for (const Estimate& e : track(engine, glide, 1)) {
        if (e.end < engine.getDelaySamples() + rate / 10 || e.result != 1)
            continue;
        ASSERT_GT(e.pitch, -FLT_MAX) << e.end;
        EXPECT_GE(e.pitch, previous - 5.0f) << "at sample " << e.end;
        // The pitch the glide had one delay earlier, give or take a frame.
        const double expected = 150.0 * std::pow(2.0, static_cast<double>(e.end - engine.getDelaySamples()) / count);
        EXPECT_NEAR(e.pitch, centsBetween(expected, 440.0), 40.0) << e.end;
        ++voiced;
        previous = e.pitch;
    }
    EXPECT_GT(voiced, 200);
}

// Engines run side by side (the audio thread's, a pitch estimator's): one engine's signal never changes
// what another hears, so each keeps its whole analysis state to itself.
TEST(F0SacEngine, EnginesRunningSideBySideTrackAsEachDoesAlone) {
    const int rate = 44100;
    std::vector<float> loud = steadyPulseTrain(rate * 2, rate, 300.0);
    for (float& sample : loud)
        sample *= 4.0f;
    std::vector<float> quiet = steadyPulseTrain(rate * 2, rate, 150.0);
    for (float& sample : quiet)
        sample *= 0.01f;

    F0SacEngine alone = configured(rate);
    const std::vector<Estimate> expected = track(alone, quiet, 1);

    F0SacEngine first = configured(rate);
    F0SacEngine second = configured(rate);
    for (std::size_t offset = 0; offset + block <= quiet.size(); offset += block) {
        float ignored = 0.0f;
        first.compute(loud.data() + offset, ignored, 1);
        float pitch = -10000.0f;
        const int result = second.compute(quiet.data() + offset, pitch, 1);
        const Estimate& wanted = expected[offset / block];
        ASSERT_EQ(result, wanted.result) << offset;
        ASSERT_EQ(pitch, wanted.pitch) << offset;
    }
}

TEST(F0SacEngine, SilenceIsUnvoiced) {
    F0SacEngine engine = configured(48000);
    const std::vector<float> silence(48000, 0.0f);
    for (const Estimate& e : track(engine, silence, 1))
        EXPECT_EQ(e.pitch, -FLT_MAX);
    for (const Estimate& e : track(engine, silence, 0))
        EXPECT_EQ(e.pitch, 0.0f);
}

TEST(F0SacEngine, SeededWhiteNoiseIsMostlyUnvoiced) {
    F0SacEngine engine = configured(44100);
    std::vector<float> noise = randomValues(3 * 44100, 7);
    for (float& x : noise)
        x *= 0.3f;
    int frames = 0, voiced = 0;
    for (const Estimate& e : track(engine, noise, 0)) {
        if (e.result != 1)
            continue;
        ++frames;
        if (e.pitch > 0.0f)
            ++voiced;
    }
    EXPECT_GT(frames, 400);
    EXPECT_LT(voiced, frames / 10);
}

// Runs a 200 Hz pulse train with one voicing parameter set; the share of voiced frames after the delay.
double voicedShare(int parameter, float value, float startingPitch = 100.0f, float* lastHz = nullptr) {
    F0SacEngine engine = configured(44100);
    engine.parameters()->setParameter(13, startingPitch, 123456.0f);
    engine.parameters()->setParameter(parameter, value, 123456.0f);
    int frames = 0, voiced = 0;
    for (const Estimate& e : track(engine, steadyPulseTrain(44100, 44100, 200.0), 0)) {
        if (e.result != 1 || e.end < engine.getDelaySamples() + 4410)
            continue;
        ++frames;
        if (e.pitch > 0.0f)
            ++voiced;
        if (lastHz != nullptr)
            *lastHz = e.pitch;
    }
    return frames > 0 ? static_cast<double>(voiced) / frames : -1.0;
}

TEST(F0SacEngine, VoicingOverridesForceVoicedUnvoicedAndTheStartingPitch) {
    // Forced voiced: noise too gets a pitch in every frame it finds a comb in; a pulse train stays voiced.
    EXPECT_EQ(voicedShare(64, 1.0f), 1.0);
    // Forced unvoiced: only the hold-over of a stable, confident history keeps frames voiced, and it never
    // starts, since every frame is unvoiced.
    EXPECT_EQ(voicedShare(65, 1.0f), 0.0);
    // The starting pitch as F0: 123 Hz in every frame, or unvoiced when it is 0.
    float lastHz = 0.0f;
    EXPECT_EQ(voicedShare(66, 1.0f, 123.0f, &lastHz), 1.0);
    EXPECT_NEAR(lastHz, 123.0f, 0.01f);
    EXPECT_EQ(voicedShare(66, 1.0f, 0.0f), 0.0);

    F0SacEngine engine = configured(44100);
    engine.parameters()->setParameter(64, 1.0f, 123456.0f);
    std::vector<float> noise = randomValues(44100, 11);
    int voiced = 0, frames = 0;
    for (const Estimate& e : track(engine, noise, 0)) {
        if (e.result != 1 || e.end < engine.getDelaySamples() + 4410)
            continue;
        ++frames;
        voiced += e.pitch > 0.0f;
    }
    EXPECT_GT(voiced, frames / 2) << "forced voicing keeps pitches the noise's comb gives";
}

TEST(F0SacEngine, SpeechIsVoicedWhereItSpeaksAndMatchesAnIndependentPitchWithinFiftyCents) {
    const int rate = 44100;
    const std::vector<float> speech =
        kestrane::testing::spokenPhrase("the quick brown fox jumps over the lazy dog", rate, 0.5, 0.5);
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox missing";
    const double reference = medianYinPitch(speech, rate);
    ASSERT_GT(reference, 0.0);
    F0SacEngine engine = configured(rate);
    std::vector<float> pitches;
    int voicedInLeadingSilence = 0;
    for (const Estimate& e : track(engine, speech, 0)) {
        if (e.result != 1)
            continue;
        const std::int64_t at = e.end - engine.getDelaySamples();
        if (at < rate * 4 / 10 && e.pitch > 0.0f)
            ++voicedInLeadingSilence;
        if (e.pitch > 0.0f)
            pitches.push_back(e.pitch);
    }
    EXPECT_EQ(voicedInLeadingSilence, 0);
    ASSERT_GT(pitches.size(), 100u) << "voiced where the speech is";
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    EXPECT_NEAR(centsBetween(pitches[pitches.size() / 2], reference), 0.0, 50.0) << "reference " << reference;
}

struct DelayCase {
    int rate;
    unsigned delay;
};

class ReportedDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(ReportedDelay, IsTheQueueThePitchWindowsLookAheadAndHalfAHop) {
    F0SacEngine engine;
    EXPECT_EQ(engine.getDelaySamples(), 0u);
    ASSERT_EQ(engine.configure(GetParam().rate, block, block), 0);
    EXPECT_EQ(engine.getDelaySamples(), GetParam().delay);
}

// Five hops of the six-slot queue, the tracker's half window behind its decimator (or the analysis's own
// 512-sample half window where that reaches further) plus 2, and half a hop.
INSTANTIATE_TEST_SUITE_P(Rates, ReportedDelay,
                         testing::Values(DelayCase{44100, 5 * 221 + 1423 + 110}, DelayCase{48000, 5 * 240 + 1891 + 120},
                                         DelayCase{16000, 5 * 80 + 706 + 40}, DelayCase{22050, 5 * 110 + 709 + 55},
                                         DelayCase{11025, 5 * 55 + 512 + 27}, DelayCase{8000, 5 * 40 + 512 + 20}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

TEST(F0SacEngine, TheReportedDelayMatchesTheDelayMeasuredOnAPitchStep) {
    // Not an octave: a window holding both halves of an octave step is periodic at the lower pitch and
    // holds the old estimate for most of a window longer, which is the step's doing, not the engine's.
    constexpr double before = 150.0, after = 212.0;
    for (const int rate : {44100, 48000, 16000}) {
        // Steps at several phases of the block and hop grid.
        for (const int step : {rate / 2, rate / 2 + 83, rate / 2 + 171}) {
            F0SacEngine engine = configured(rate);
            const auto signal = pulseTrain(step + rate / 2, rate, [&](int i) { return i < step ? before : after; });
            std::int64_t crossed = -1;
            for (const Estimate& e : track(engine, signal, 1)) {
                if (e.end > step && e.pitch > centsBetween(std::sqrt(before * after), 440.0)) {
                    crossed = e.end - step;
                    break;
                }
            }
            ASSERT_GT(crossed, 0) << rate;
            // The step is seen at the end of a block: up to one block late, and up to half a hop early or late
            // by where the step falls between frames.
            const auto hop = static_cast<std::int64_t>(engine.analysis()->hop());
            const auto delay = static_cast<std::int64_t>(engine.getDelaySamples());
            EXPECT_GE(crossed, delay - hop) << rate << " step at " << step;
            EXPECT_LE(crossed, delay + block + hop / 2) << rate << " step at " << step;
        }
    }
}

TEST(F0SacEngine, RefusesRatesWithoutADecimationFilterAndOutOfRangeBlockSizes) {
    F0SacEngine engine;
    float pitch = 5.0f;
    EXPECT_EQ(engine.compute(std::vector<float>(block).data(), pitch, 0), -1);
    EXPECT_EQ(pitch, 5.0f);
    for (const int rate : {96000, 88200, 192000, 40000, 4000, 0}) {
        EXPECT_EQ(engine.configure(rate, block, block), F0SacEngine::unsupportedSampleRate) << rate;
        EXPECT_EQ(engine.compute(std::vector<float>(block).data(), pitch, 0), -1) << rate;
    }
    EXPECT_EQ(engine.configure(48000, block, 0), F0SacEngine::samplesPerCallOutOfRange);
    EXPECT_EQ(engine.configure(48000, block, -1), F0SacEngine::samplesPerCallOutOfRange);
    EXPECT_EQ(engine.configure(48000, block, F0SacEngine::workBufferLength + 1), F0SacEngine::samplesPerCallOutOfRange);
    EXPECT_EQ(engine.compute(std::vector<float>(block).data(), pitch, 0), -1);
    EXPECT_EQ(engine.configure(48000, block, F0SacEngine::workBufferLength), F0SacEngine::configured);
    EXPECT_EQ(engine.configure(48000, 0, block), F0SacEngine::configured);
    EXPECT_EQ(engine.compute(std::vector<float>(block).data(), pitch, 0), -1);
}

TEST(F0SacEngine, BeforeAnyFrameTheCentsAreNoPitchAndTheHzZero) {
    F0SacEngine engine = configured(44100);
    const std::vector<float> quiet(block, 0.1f);
    float pitch = 7.0f;
    EXPECT_EQ(engine.compute(quiet.data(), pitch, 1), 0);
    EXPECT_EQ(pitch, -FLT_MAX);
    EXPECT_EQ(engine.compute(quiet.data(), pitch, 0), 0);
    EXPECT_EQ(pitch, 0.0f);
}

TEST(F0SacEngine, ComputeAllocatesNothingAfterConfigure) {
    F0SacEngine engine = configured(48000);
    const auto tone = steadyPulseTrain(48000, 48000, 220.0);
    float pitch = 0.0f;
    int frames = 0;
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  for (std::size_t offset = 0; offset + block <= tone.size(); offset += block) {
                      frames += engine.compute(tone.data() + offset, pitch, offset % 512 == 0 ? 1 : 0);
                  }
              }),
              0u);
    EXPECT_GT(frames, 100);
}

TEST(F0SacEngine, RecoversFromNonFiniteInputWithinASecond) {
    F0SacEngine engine = configured(44100);
    std::vector<float> signal = steadyPulseTrain(3 * 44100, 44100, 200.0);
    for (int i = 44100; i < 44100 + 512; ++i)
        signal[i] = (i % 2 == 0) ? NAN : INFINITY;
    const auto estimates = track(engine, signal, 0);
    const Estimate& last = estimates.back();
    EXPECT_NEAR(centsBetween(last.pitch, 200.0), 0.0, 20.0);
}

}  // namespace f0_sac_engine_test
