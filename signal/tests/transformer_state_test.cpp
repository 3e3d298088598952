// The transformer state: its set-up figures, the trimming of its frame stores, and the pitch-synchronous
// harmonic analysis of analysis frames on real signals.
#include "kestrane/signal/TransformerState.hpp"
#include "kestrane/signal/TransformerUtilities.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

using namespace kestrane::signal;

namespace transformer_state_test {

// Passed as the last argument of `setParameter` wherever the rig sets a parameter.
constexpr float everywhere = 123456.0f;
constexpr int block = 256;

// Holds a `TransformerState` with its parameters and feeds it pitches chosen by the test, so the
// later stages are tested apart from the tracker's own pitch decisions.
struct Rig {
    explicit Rig(float rate, float lowestPitch = 50.0f, int mode = 0, int voices = 3) {
        parameters.setSampleRate(rate);
        // Parameter 77 gets the number of blocks per second, 172.27 at 44100 Hz, which matches the
        // block length that `analyse` pushes.
        parameters.setParameter(77, rate / block, everywhere);
        parameters.setParameter(12, lowestPitch, everywhere);
        // Comes after the parameters are set, because the state derives figures such as its period
        // limit from them when it is built.
        state = std::make_unique<TransformerState>(rate, parameters, shared, voices, mode);
    }

    // Feeds `signal` (full scale 32768) through the analysis, giving every handed-out frame the pitch `hz`
    // (as the tracker would), and runs the harmonic stage after each block.
    void analyse(const std::vector<float>& signal, float hz) {
        // The rig can be fed more than once: the state carries on where the last call stopped, so
        // a test can join an unvoiced and a voiced stretch. A partial block at the end of `signal`
        // is dropped.
        auto& analysis = state->analysis();
        for (std::size_t offset = 0; offset + block <= signal.size(); offset += block) {
            analysis.pushSamples(signal.data() + offset, block);
            // One pushed block may complete no frame, one or several, so the analysis is called
            // until it returns 1. A pass without a frame to take is skipped.
            while (analysis.analyse() != 1) {
                auto frame = analysis.takeCurrentFrame();
                if (!frame)
                    continue;
                // Pitch is kept in cents relative to 440 Hz: 220 Hz becomes -1200. A frequency of
                // zero or less marks the frame as unvoiced.
                frame->pitch = hz > 0.0f ? static_cast<float>(1200.0 * std::log2(hz / 440.0)) : noPitch;
                frame->flags |= frameBits::pitch | frameBits::pitchInCents;
                // The frame was taken out of the analysis, so it has to be moved back in before
                // the stages below can see its pitch.
                analysis.storeFrame(std::move(frame));
            }
            // Runs one of two paths per block: the scheduling of synthesis frames, with their
            // analysis if wanted, or the harmonic analysis of the analysis frames.
            if (schedule) {
                state->prepareSynthesisFrames();
                if (analyseSynthesis)
                    state->analyseSynthesisFrames();
            } else {
                state->analyseNewFrames();
            }
        }
    }

    bool schedule = false;
    // Has an effect only together with `schedule`, as it is read inside that branch.
    bool analyseSynthesis = false;

    // `parameters` and `shared` stand before `state`, so they are built earlier and outlive it.
    LuTransRT::CTransformer parameters;
    RegionListSet shared;
    std::unique_ptr<TransformerState> state;
};

std::vector<float> harmonicSignal(int count, float rate, float hz, const std::vector<float>& amplitudes,
                                  double phase = 0.3) {
    std::vector<float> out(count);
    for (int n = 0; n < count; ++n) {
        double sum = 0.0;
        for (std::size_t h = 0; h < amplitudes.size(); ++h) {
            // Harmonic number h + 1 gets h + 1 times the phase, so `phase` shifts the whole
            // waveform in time and keeps its shape. An amplitude of zero leaves that harmonic out
            // but keeps the numbering of the rest.
            sum += amplitudes[h] * std::cos(2.0 * std::numbers::pi * hz * (h + 1) * n / rate + (h + 1) * phase);
        }
        out[n] = static_cast<float>(sum);
    }
    return out;
}

// Decibels relative to 32768: an amplitude of 3000 gives about -20.8 dB. Zero would give minus
// infinity, so tests of a missing harmonic compare with another harmonic's level.
float decibels(float amplitude) { return 20.0f * std::log10(amplitude / 32768.0f); }

// The limit is the longest period in samples: 44100 / 25 = 1764. A lowest pitch of zero gives a
// limit of one second, 44100 samples, instead of a division by zero. Too many voices are cut to
// `mostVoices`.
TEST(TransformerState, PeriodLimitAndFoldLengthFollowTheLowestPitch) {
    Rig low(44100.0f, 25.0f);
    EXPECT_EQ(low.state->periodLimit(), 1764);
    EXPECT_EQ(low.state->foldLength(), 8193);
    Rig none(44100.0f, 0.0f);
    EXPECT_EQ(none.state->periodLimit(), 44100);
    EXPECT_EQ(low.state->voiceCount(), 3);
    Rig many(44100.0f, 50.0f, 0, 40);
    EXPECT_EQ(many.state->voiceCount(), TransformerState::mostVoices);
}

// At 55 Hz a period is 801.8 samples and the limit 802, so mode 1 waits ten limits, 8020 samples
// or about 0.182 seconds, on top of the analysis.
TEST(TransformerState, LatencyAddsTenPeriodLimitsInModeOneAndOneInModeTwo) {
    Rig modeOne(44100.0f, 55.0f, 1), modeTwo(44100.0f, 55.0f, 2);
    const auto& tracker = *modeOne.state->analysis().tracker();
    const double hop = modeOne.state->analysis().hopSeconds();
    // The analysis part adds whole hops, already in seconds, and the tracker's reach in samples,
    // which the sample rate turns into seconds.
    const double analysisPart =
        hop * (tracker.frameIndex() + 3) +
        (tracker.decimationFactor() * tracker.halfFrameLength() + tracker.decimatorDelay() + 2) / 44100.0;
    EXPECT_EQ(modeOne.state->periodLimit(), 802);
    EXPECT_NEAR(modeOne.state->latencySeconds(), analysisPart + 8020.0 / 44100.0, 1e-5);
    // Mode 2: the tracker's low-latency set-up, no look-ahead, one period limit.
    EXPECT_EQ(modeTwo.parameters.getParameter(134, 0.0f), 1.0f);
    EXPECT_LT(modeTwo.state->latencySeconds(), modeOne.state->latencySeconds());
    EXPECT_GT(modeTwo.state->latencySeconds(), 802.0f / 44100.0f);
}

// With three lists, index 5 and the negative -2 are refused, while 3, equal to the count, appends.
// Refused calls leave the count alone, so it ends at 4. `insertList` answers 0 for success and 1
// for refusal.
TEST(TransformerState, RegionListSetRefusesAnIndexBeyondItsEnd) {
    RegionListSet set;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(set.addList(-1), nullptr);
    EXPECT_EQ(set.insertList(5, std::make_unique<RegionListSet::List>()), 1);
    EXPECT_EQ(set.addList(-2), nullptr);
    EXPECT_EQ(set.insertList(3, std::make_unique<RegionListSet::List>()), 0);
    EXPECT_EQ(set.count(), 4);
}

// Analysis frames hold the fundamental in entry 0, so harmonic n stands at n - 1. Synthesis
// frames, tested further down, keep the mean in entry 0 and harmonic n at n.
TEST(TransformerState, AnalysesOnePeriodIntoHarmonicLevelsFrequenciesAndPhases) {
    constexpr float rate = 44100.0f, hz = 220.0f;
    Rig rig(rate);
    rig.analyse(harmonicSignal(2 * 44100, rate, hz, {3000.0f, 1500.0f, 0.0f, 500.0f}), hz);
    auto& frames = rig.state->analysisFrames();
    ASSERT_GT(frames.count(), 100);
    // Leaves out the first 20 and last 5 frames, where the signal's start or end can affect the
    // result.
    for (int i = 20; i < frames.count() - 5; ++i) {
        const auto& frame = frames.frame(i);
        // At 220 Hz a period is 200.45 samples; half of it, cut to 100, less one gives 99 entries.
        ASSERT_EQ(frame.partialCount(), static_cast<int>(std::floor(rate / hz * 0.5f)) - 1) << i;
        EXPECT_NEAR(frame.frequencies()[0], hz, 0.01f);
        EXPECT_NEAR(frame.frequencies()[3], 4 * hz, 0.05f);
        EXPECT_NEAR(frame.levels()[0], decibels(3000.0f), 0.2f) << i;
        EXPECT_NEAR(frame.levels()[1], decibels(1500.0f), 0.2f) << i;
        EXPECT_NEAR(frame.levels()[3], decibels(500.0f), 0.3f) << i;
        // The third harmonic has amplitude zero in the input, so its entry must stay at least 50
        // dB below the fundamental.
        EXPECT_LT(frame.levels()[2], decibels(3000.0f) - 50.0f) << i;
        // The phase of the fundamental at the frame's time.
        const double expected = wrapPhase(2.0 * std::numbers::pi * hz * frame.time + 0.3);
        // `std::remainder` measures the distance around the circle, so phases just below 2π and
        // just above 0 count as close.
        EXPECT_LT(std::fabs(std::remainder(frame.phases()[0] - expected, 2.0 * std::numbers::pi)), 0.05) << i;
        EXPECT_EQ(frame.windowType, 14);
        EXPECT_EQ(frame.windowLength, 201);
    }
}

// Half of the 100.2-sample period gives 49 entries, but only 48 harmonics are filled in. Entry 48
// keeps frequency 0 and the empty level, so code that walks all entries must expect such a slot.
TEST(TransformerState, At440HzTheLastHarmonicSlotStaysEmpty) {
    Rig rig(44100.0f);
    rig.analyse(harmonicSignal(44100 / 2, 44100.0f, 440.0f, {2000.0f}), 440.0f);
    const auto& frame = rig.state->analysisFrames().frame(10);
    ASSERT_EQ(frame.partialCount(), 49);
    EXPECT_NEAR(frame.frequencies()[47], 48 * 440.0f, 0.5f);
    EXPECT_EQ(frame.frequencies()[48], 0.0f);
    EXPECT_EQ(frame.levels()[48], emptyLevel);
}

// The signal does have a 200 Hz tone, but the rig marks its frames as unvoiced: the pitch in the
// frame decides, not the sound.
TEST(TransformerState, FramesWithoutPitchGetNoHarmonicsAndEnterTheHistoryAsZero) {
    Rig rig(44100.0f);
    rig.analyse(harmonicSignal(44100 / 4, 44100.0f, 200.0f, {2000.0f}), 0.0f);
    const auto& frames = rig.state->analysisFrames();
    ASSERT_GT(frames.count(), 10);
    for (int i = 0; i < frames.count(); ++i)
        EXPECT_EQ(frames.frame(i).partialCount(), 0);
    for (float entry : rig.state->pitchHistory())
        EXPECT_EQ(entry, 0.0f);
}

// With a phase of zero all 20 harmonics peak together once per period, which gives the analysis a
// clear pulse to find.
TEST(TransformerState, PulsePhasesOfASteadyVoiceStayPutFromFrameToFrame) {
    constexpr float rate = 48000.0f, hz = 150.0f;
    Rig rig(rate);
    std::vector<float> amplitudes;
    for (int h = 1; h <= 20; ++h)
        amplitudes.push_back(4000.0f / h);
    rig.analyse(harmonicSignal(2 * 48000, rate, hz, amplitudes, 0.0), hz);
    const auto& frames = rig.state->analysisFrames();
    // A pulse train in cosine phase lines up with its fundamental at phase 0 (2π): the glottal pulse.
    for (int i = 40; i < frames.count() - 5; ++i) {
        const double phase = frames.frame(i).descriptor()->pulsePhase;
        EXPECT_LT(std::fabs(std::remainder(phase, 2.0 * std::numbers::pi)), 0.1) << i;
    }
}

// Trimming takes 20 frames off the front once the store has reached its threshold, and then every
// index into the store must drop by 20 as well, or it would point at the wrong frame.
TEST(TransformerState, TrimsTheAnalysisStoreOnlyOnceBothStagesHavePassedItsOldestFrames) {
    Rig rig(44100.0f);
    rig.analyse(harmonicSignal(3 * 44100, 44100.0f, 200.0f, {2000.0f}), 200.0f);
    auto& input = rig.state->analysisFrames();
    auto& store = rig.state->synthesisFrames();
    for (int i = 0; i < 20; ++i)
        store.addFrame(std::make_unique<LuTransRT::CSMSFrame>());
    ASSERT_GE(input.count(), TransformerState::trimThreshold);
    const int before = input.count();
    // After the trim this frame must be the first, which proves that the oldest frames went and
    // not others.
    const double oldest = input.frame(20).time;
    // The boundary is tested from both sides: with the scheduling at 30 nothing is removed, with
    // 31 the trim goes ahead and leaves it at 11.
    rig.state->progress.schedulingInput = 30;  // the scheduling has not passed frame 30 yet
    rig.state->trimFrameStores();
    EXPECT_EQ(input.count(), before);
    rig.state->progress.schedulingInput = 31;
    rig.state->trimFrameStores();
    EXPECT_EQ(input.count(), before - 20);
    EXPECT_DOUBLE_EQ(input.frame(0).time, oldest);
    EXPECT_EQ(rig.state->progress.schedulingInput, 11);
    // The harmonic stage had handled all stored frames, so its index equalled the count and must
    // still do so after the trim.
    EXPECT_EQ(rig.state->progress.harmonicInput, before - 20);
}

TEST(TransformerState, TheRunningHarmonicStageAllocatesNothing) {
    Rig rig(48000.0f);
    const auto signal = harmonicSignal(5 * 48000, 48000.0f, 180.0f, {3000.0f, 1000.0f, 500.0f});
    auto& store = rig.state->synthesisFrames();
    for (int i = 0; i < 20; ++i)
        store.addFrame(std::make_unique<LuTransRT::CSMSFrame>());
    auto& analysis = rig.state->analysis();
    // One block as the process loop runs it, the scheduling stage keeping pace with the harmonic stage.
    const auto runBlock = [&](const float* samples) {
        // Unlike `Rig::analyse`, this runs the harmonic stage and the trimming after each analysis
        // step, and it changes the frame in place before taking it, so no frame is lost when there
        // is none to take.
        analysis.pushSamples(samples, block);
        while (analysis.analyse() != 1) {
            if (auto* frame = analysis.currentFrame()) {
                frame->pitch = static_cast<float>(1200.0 * std::log2(180.0 / 440.0));
                frame->flags |= frameBits::pitch | frameBits::pitchInCents;
                analysis.storeFrame(analysis.takeCurrentFrame());
            }
            rig.state->analyseNewFrames();
            // No scheduling runs in this test, so its progress is moved by hand. If it stayed
            // behind, the store would not be trimmed and would keep growing.
            rig.state->progress.schedulingInput = rig.state->progress.harmonicInput;
            rig.state->trimFrameStores();
        }
    };
    std::size_t offset = 0;
    // Two seconds, exactly 375 blocks, bring the store and the frame pool to their steady size
    // before counting begins.
    for (; offset < 2 * 48000; offset += block)
        runBlock(signal.data() + offset);
    std::size_t allocations = 0;
    for (; offset + block <= signal.size(); offset += block) {
        allocations += kestrane::testing::allocationsDuring([&] { runBlock(signal.data() + offset); });
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(analysis.pool().shortfalls(), 0);
    // Checks that trimming has kept pace, since a store that merely had room to spare could
    // otherwise hide its growth.
    EXPECT_LE(rig.state->analysisFrames().count(), TransformerState::trimThreshold);
}

// One row of the trimming table: where each reader of the synthesis store stands, and whether the
// 20 oldest frames may go.
struct StoreTrimCase {
    const char* name;
    int frames;
    int harmonicOutput;
    int currentSource;  // of voice 1; voices 0 and 2 stand at 40
    int lastUsed;
    bool trimmed;
};

class FrameStoreTrim : public testing::TestWithParam<StoreTrimCase> {};

// Fills the store by hand and sets all reading positions directly, so each row can hold back
// exactly one reader while the others are far enough on.
TEST_P(FrameStoreTrim, FollowsTheHarmonicAnalysisAndEveryVoiceStillReadingTheStore) {
    const StoreTrimCase& c = GetParam();
    Rig rig(44100.0f);
    rig.analyse(harmonicSignal(44100 / 2, 44100.0f, 200.0f, {2000.0f}), 200.0f);
    auto& store = rig.state->synthesisFrames();
    for (int i = 0; i < c.frames; ++i) {
        auto frame = std::make_unique<LuTransRT::CSMSFrame>();
        frame->time = i * 0.005;
        store.addFrame(std::move(frame));
    }
    rig.state->progress.harmonicOutput = c.harmonicOutput;
    for (int v = 0; v < 3; ++v) {
        // Only voice 1 takes its positions from the row. Voices 0 and 2 stand at 40, past the
        // point where they could hold back the trim.
        rig.state->track(v).currentSource = v == 1 ? c.currentSource : 40;
        rig.state->track(v).lastUsed = v == 1 ? c.lastUsed : 40;
    }
    rig.state->trimFrameStores();
    EXPECT_EQ(store.count(), c.trimmed ? c.frames - 20 : c.frames);
    EXPECT_EQ(rig.state->progress.harmonicOutput, c.trimmed ? c.harmonicOutput - 20 : c.harmonicOutput);
    // Voice 0 shows that a voice's index moves with the frames: 40 becomes 20 after a trim and
    // stays 40 without one.
    EXPECT_EQ(rig.state->track(0).currentSource, c.trimmed ? 20 : 40);
    // A negative source means that the voice reads no frame, so it must stay as it is: -1 must not
    // turn into -21.
    EXPECT_EQ(rig.state->track(1).currentSource,
              c.trimmed && c.currentSource >= 0 ? c.currentSource - 20 : c.currentSource);
}

// The rows sit on the limits: 200 frames are enough and 199 are not, and a reader at 30 allows the
// trim while one at 29 prevents it. The voice with source -1 does not count, even with its last
// used frame at 5.
INSTANTIATE_TEST_SUITE_P(Cases, FrameStoreTrim,
                         testing::Values(StoreTrimCase{"Full", 200, 30, 30, 30, true},
                                         StoreTrimCase{"OneShort", 199, 100, 50, 50, false},
                                         StoreTrimCase{"AnalysisBehind", 200, 29, 50, 50, false},
                                         StoreTrimCase{"VoiceLastUsedBehind", 200, 100, 50, 29, false},
                                         StoreTrimCase{"VoiceCurrentBehind", 200, 100, 29, 50, false},
                                         StoreTrimCase{"SilentVoiceDoesNotHoldBack", 200, 100, -1, 5, true}),
                         [](const auto& info) { return info.param.name; });

// The frames carry no pitch although the signal has one, so the spacing follows the block length:
// one second at 48000 Hz holds 187 whole hops.
TEST(SynthesisScheduling, UnvoicedInputGetsAFrameEveryHop) {
    Rig rig(48000.0f);
    rig.schedule = true;
    rig.analyse(harmonicSignal(48000, 48000.0f, 200.0f, {2000.0f}), 0.0f);
    const auto& frames = rig.state->synthesisFrames();
    ASSERT_GT(frames.count(), 150);
    for (int i = 1; i < frames.count(); ++i) {
        EXPECT_NEAR((frames.frame(i).time - frames.frame(i - 1).time) * 48000.0, 256.0, 1e-6) << i;
        EXPECT_EQ(frames.frame(i).pitch, noPitch);
        ASSERT_NE(frames.frame(i).descriptor(), nullptr);
        EXPECT_EQ(frames.frame(i).descriptor()->targetPitchCents, noPitch);
    }
}

// At 200 Hz frames lie 240 samples apart, closer than the 256-sample hop, so this spacing can come
// only from the pitch. Two seconds hold about 400 periods.
TEST(SynthesisScheduling, SteadyVoicedInputGetsAFrameEveryPeriodOnItsPitchMarks) {
    constexpr float rate = 48000.0f, hz = 200.0f;
    Rig rig(rate);
    rig.schedule = true;
    std::vector<float> amplitudes;
    for (int h = 1; h <= 12; ++h)
        amplitudes.push_back(4000.0f / h);
    rig.analyse(harmonicSignal(2 * 48000, rate, hz, amplitudes, 0.7), hz);
    const auto& frames = rig.state->synthesisFrames();
    ASSERT_GT(frames.count(), 300);
    for (int i = 50; i < frames.count(); ++i) {
        const auto& frame = frames.frame(i);
        // The time between frames multiplied by the frequency is their distance in periods, which
        // must be 1 within one percent.
        EXPECT_NEAR((frame.time - frames.frame(i - 1).time) * hz, 1.0, 0.01) << i;
        EXPECT_NEAR(frame.pitch, 1200.0 * std::log2(hz / 440.0), 0.5);
        // The fundamental of the input has the frame's pulse phase at the frame's time.
        const double phase = 2.0 * std::numbers::pi * hz * frame.time + 0.7;
        EXPECT_LT(std::fabs(std::remainder(phase - frame.descriptor()->pulsePhase, 2.0 * std::numbers::pi)), 0.05) << i;
    }
}

// Both calls go to the same rig, so the voiced second follows the unvoiced half on one time line.
// The test looks at the place where the hop spacing hands over to pitch marks.
TEST(SynthesisScheduling, AfterAnUnvoicedStretchTheGapIsFilledOneHopApartUpToHalfAPeriodBeforeTheFirstMark) {
    constexpr float rate = 44100.0f, hz = 150.0f;
    Rig rig(rate);
    rig.schedule = true;
    rig.analyse(harmonicSignal(44100 / 2, rate, hz, {3000.0f, 1500.0f, 800.0f}), 0.0f);
    rig.analyse(harmonicSignal(44100, rate, hz, {3000.0f, 1500.0f, 800.0f}), hz);
    const auto& frames = rig.state->synthesisFrames();
    // Stays -1 if no voiced frame turns up, and the assertion below then stops the test before the
    // index is used.
    int firstVoiced = -1;
    for (int i = 0; i < frames.count(); ++i) {
        if (frames.frame(i).pitch != noPitch) {
            firstVoiced = i;
            break;
        }
    }
    ASSERT_GT(firstVoiced, 2);
    const double gap = frames.frame(firstVoiced).time - frames.frame(firstVoiced - 1).time;
    // The last filler frame may lie up to half a period plus one hop before the first mark: at 150
    // Hz that is 147 + 256 = 403 samples. The lower bound of 5 samples keeps the two from nearly
    // coinciding.
    EXPECT_LE(gap, 0.5 / hz + 256.0 / rate + 1e-6);
    EXPECT_GT(gap, 5.0 / rate);
    for (int i = 1; i < firstVoiced; ++i)
        EXPECT_LE((frames.frame(i).time - frames.frame(i - 1).time) * rate, 256.0 + 1e-6) << i;
}

// Here the scheduled frames are analysed as well, which fills in their partials. Entry 0 is not a
// harmonic, so the fundamental is read from entry 1.
TEST(SynthesisFrameAnalysis, VoicedFramesGetTheHarmonicsOfOnePeriodOfTheInput) {
    constexpr float rate = 44100.0f, hz = 196.0f;
    Rig rig(rate);
    rig.schedule = rig.analyseSynthesis = true;
    rig.analyse(harmonicSignal(44100, rate, hz, {3000.0f, 0.0f, 1200.0f, 600.0f}), hz);
    const auto& frames = rig.state->synthesisFrames();
    // Frames from this index on have been scheduled but not yet analysed, so the loop stops there
    // instead of at the store's count.
    const int analysed = rig.state->progress.harmonicOutput;
    ASSERT_GT(analysed, 100);
    for (int i = 40; i < analysed; ++i) {
        const auto& frame = frames.frame(i);
        ASSERT_GE(frame.partialCount(), 10) << i;
        EXPECT_EQ(frame.windowType, 14);
        EXPECT_NEAR(frame.frequencies()[1], hz, 0.05f);
        EXPECT_NEAR(frame.frequencies()[4], 4 * hz, 0.2f);
        EXPECT_NEAR(frame.levels()[1], decibels(3000.0f), 0.3f) << i;
        // The second harmonic is missing from the input and must lie at least 40 dB below the
        // fundamental.
        EXPECT_LT(frame.levels()[2], decibels(3000.0f) - 40.0f) << i;
        EXPECT_NEAR(frame.levels()[3], decibels(1200.0f), 0.3f) << i;
        EXPECT_NEAR(frame.levels()[4], decibels(600.0f), 0.3f) << i;
        EXPECT_NEAR(frame.pitch, 1200.0 * std::log2(hz / 440.0), 0.5);
    }
}

// Silent input still yields frames with partials, held at exactly -200 dB, so later stages always
// find harmonics to work with and need no separate silent case.
TEST(SynthesisFrameAnalysis, SilenceGivesMinus200DecibelHarmonicsAndNoPitch) {
    Rig rig(48000.0f);
    rig.schedule = rig.analyseSynthesis = true;
    rig.analyse(std::vector<float>(48000 / 2, 0.0f), 0.0f);
    const auto& frames = rig.state->synthesisFrames();
    ASSERT_GT(rig.state->progress.harmonicOutput, 50);
    for (int i = 0; i < rig.state->progress.harmonicOutput; ++i) {
        const auto& frame = frames.frame(i);
        ASSERT_GT(frame.partialCount(), 1);
        EXPECT_EQ(frame.pitch, noPitch);
        // Starts at 1 because entry 0 holds the mean and not a harmonic level.
        for (int k = 1; k < frame.partialCount(); ++k)
            EXPECT_EQ(frame.levels()[k], -200.0f);
        EXPECT_EQ(frame.descriptor()->targetPitchCents, 256.0f);
    }
}

// A voice's output frames as the frame transformation leaves them: one per period of `hz`, harmonics
// 1 .. 39 at `levelOf(k)` dB, entry 0 the (zero) mean.
void addVoicedOutputFrames(TransformerState& state, int voice, float hz, double seconds,
                           const std::function<float(int)>& levelOf) {
    auto& frames = *state.track(voice).outputFrames;
    // The count is cut to whole periods: half a second at 160 Hz gives 80 frames.
    const int count = static_cast<int>(seconds * hz);
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<LuTransRT::CSMSFrame>();
        frame->allocatePartials(40, frameBits::partials | frameBits::descriptor, true);
        for (int k = 0; k < 40; ++k) {
            frame->frequencies()[k] = k * hz;
            frame->levels()[k] = k == 0 ? 0.0f : levelOf(k);
            // Frames one period apart with all phases at zero describe a steady pulse train, since
            // each harmonic completes whole cycles from one frame to the next.
            frame->phases()[k] = 0.0f;
        }
        frame->time = i / static_cast<double>(hz);
        frame->pitch = static_cast<float>(1200.0 * std::log2(hz / 440.0));
        frame->flags |= frameBits::pitch | frameBits::pitchInCents | frameBits::windowLength;
        // Takes two and a half periods, rounds up to a power of two and adds one: 200 Hz at 44100
        // Hz gives 551 samples, then 1024, and so a window of 1025.
        frame->windowLength =
            static_cast<int>(std::bit_ceil(static_cast<unsigned>(2.5f * state.sampleRate() / hz + 0.5f))) + 1;
        frames.addFrame(std::move(frame));
    }
}

// The amplitude of the component at `hz` in samples [from, to) of a voice's output ring.
double componentAmplitude(const VoiceOutputRing& ring, float rate, float hz, int from, int to) {
    // Multiplies the signal by a cosine and a sine at `hz`. The sums reach amplitude times half
    // the sample count, which the final factor undoes. The range should hold whole cycles, and it
    // must still be in the ring, whose older samples are overwritten.
    double re = 0.0, im = 0.0;
    for (int n = from; n < to; ++n) {
        const double angle = 2.0 * std::numbers::pi * hz * n / rate;
        re += ring.samples[n % ring.capacity()] * std::cos(angle);
        im += ring.samples[n % ring.capacity()] * std::sin(angle);
    }
    return 2.0 * std::hypot(re, im) / (to - from);
}

TEST(VoiceRendering, VoicedFramesBecomeAPeriodicSoundWithTheirHarmonicLevels) {
    constexpr float rate = 44100.0f, hz = 200.0f;
    Rig rig(rate);
    // The levels fall by 6 dB per harmonic: -20, -26 and -32 dB for the first three, which the
    // checks below look for as -6 and -12 dB relative to the first.
    addVoicedOutputFrames(*rig.state, 0, hz, 1.0, [](int k) { return -20.0f - 6.0f * (k - 1); });
    rig.state->renderVoice(0);
    const auto& ring = rig.state->outputRing(0);
    EXPECT_GT(ring.nextFrame, 150);
    // 441 samples hold whole cycles of 200, 300, 400 and 600 Hz alike, so over a multiple of them
    // no component leaks into the measurement of another.
    const int from = 8820, to = 8820 + 441 * 40;  // 0.2 s on, 40 periods
    const double first = componentAmplitude(ring, rate, hz, from, to);
    const double second = componentAmplitude(ring, rate, 2 * hz, from, to);
    const double third = componentAmplitude(ring, rate, 3 * hz, from, to);
    EXPECT_NEAR(20.0 * std::log10(first / 32768.0), -20.0, 1.5);
    EXPECT_NEAR(20.0 * std::log10(second / first), -6.0, 1.5);
    EXPECT_NEAR(20.0 * std::log10(third / first), -12.0, 1.5);
    // 300 Hz lies between two harmonics. A sound that repeats exactly every period has nothing
    // there, so a larger value would mean that neighbouring grains differ.
    EXPECT_LT(componentAmplitude(ring, rate, 1.5f * hz, from, to), 0.01 * first);
    for (int n = from; n < to; ++n)
        ASSERT_TRUE(std::isfinite(ring.samples[n]));
}

TEST(VoiceRendering, TheFundamentalOfEveryGrainSitsAtTheSamePhaseAtItsFrameTime) {
    constexpr float rate = 48000.0f, hz = 160.0f;
    Rig rig(rate);
    addVoicedOutputFrames(*rig.state, 0, hz, 0.5, [](int k) { return -30.0f - 3.0f * k; });
    rig.state->renderVoice(0);
    for (int i = 10; i < rig.state->outputRing(0).nextFrame; ++i) {
        // The helper stored a phase of 0, so the -1.5 was written into the frame by `renderVoice`.
        // One common value for all rendered frames is what lets successive grains add up in step.
        EXPECT_FLOAT_EQ(rig.state->track(0).outputFrames->frame(i).phases()[1], -1.5f) << i;
    }
}

}  // namespace transformer_state_test
