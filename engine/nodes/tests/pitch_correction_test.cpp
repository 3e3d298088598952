/*
 * Checks two nodes that correct pitch in the spectral domain, one towards the notes of a scale and
 * one towards the tones of a chord. Neither is asked to detect the pitch: the sung frequency is
 * set as a parameter, the node picks a target note, and the ratio of the two becomes the shift.
 * The tests look at this path at three depths: the note search alone, single spectral frames
 * passed to a bare node, and audio sent through a tube that holds the node. A search that finds
 * nothing answers 0, which has to leave the sound unshifted.
 */
#include "kestrane/dsp/ScaleTables.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/pitch/VAudioNodeAutoTuneFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeAutotuneFFTChordsDetection.hpp"
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include "AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using kestrane::core::AudioGraph;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeFFT;
using kestrane::core::nodes::FAudioNodeTubeFFT;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeAutoTuneFFT;
using kestrane::core::nodes::VAudioNodeAutotuneFFTChordsDetection;
using kestrane::dsp::ScaleTables;
using kestrane::dsp::testing::dominantFrequency;
using kestrane::dsp::testing::rms;

namespace pitch_correction_test {

constexpr float rate = 44100.0f;

// The pitch of a second of tone after a spectral chain holding the node, measured over its last 8192 samples.
double pitchThrough(FAudioNode* node, double sungHz) {
    FAudioNodeTubeFFT tube;
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, 2048.0f);
    // The callers pass a node made with new and never delete it, so it belongs to the tube from
    // here on.
    tube.addChild(node, -1);
    const std::vector<float> out = runMono(tube, harmonicTone(sungHz, rate, static_cast<std::size_t>(rate), 4));
    // The end of the second is measured, when the tube's delay and the wait before a correction
    // are over.
    const std::vector<float> window(out.end() - 8192, out.end());
    EXPECT_GT(rms(window.data(), window.size()), 0.05) << "the tone must not be lost";
    // The search range leaves out half and double the sung pitch, so a harmonic cannot be taken
    // for the fundamental. For 450 Hz it runs from 270 to 720 Hz.
    return dominantFrequency(window, rate, 0.6 * sungHz, 1.6 * sungHz);
}

// Returns an owning raw pointer, meant to be given to a tube. The frequency must match the tone
// that is played, since the shift is computed from it.
VAudioNodeAutoTuneFFT* autoTune(float sungHz) {
    auto* node = new VAudioNodeAutoTuneFFT();
    setByName(*node, "inputFrequency", sungHz);
    return node;
}

TEST(AutoTune, PullsAnOutOfTuneToneToTheNearestNote) {
    struct Case {
        float sung;
        double heard;
    };
    // C major: 450 Hz is 39 cents above A4 and is pulled down; 445 Hz (20 cents) is within tolerance.
    for (const Case c : {Case{450.0f, 440.0}, Case{445.0f, 445.0}, Case{255.0f, 261.626}, Case{470.0f, 493.883}}) {
        EXPECT_NEAR(pitchThrough(autoTune(c.sung), c.sung), c.heard, 1.5) << c.sung;
    }
}

// Frame calls of 256-frame blocks at 44.1 kHz until the correction of 450 Hz to 440 Hz is applied.
int callsUntilApplied(float retuneMilliseconds) {
    VAudioNodeAutoTuneFFT node;
    node.setParameter(VAudioNodeAutoTuneFFT::sungFrequencyId, 450.0f);
    node.setParameter(VAudioNodeAutoTuneFFT::retuneTimeId, retuneMilliseconds);
    // 1025 complex bins, the half spectrum of a 2048-point frame, as pairs of floats. Silence will
    // do, because the choice of note depends on the parameters and not on the sound.
    std::vector<float> spectrum(2050, 0.0f);
    for (int call = 1; call <= 100; ++call) {
        node.processSpectrum(spectrum.data(), 256, 2048, 4, false);
        // The ratio is exactly 1 until the correction is applied, so the first call with another
        // value marks the end of the wait.
        if (node.getAppliedRatio() != 1.0) {
            EXPECT_NEAR(node.getAppliedRatio(), 440.0 / 450.0, 1e-6);
            return call;
        }
    }
    // Not applied within 100 calls, about 580 ms; no case expects this value.
    return -1;
}

TEST(AutoTune, ACorrectionWaitsForTheRetuneTime) {
    struct Case {
        float milliseconds;
        int calls;
    };
    // Each call counts 256 / 44.1 = 5.8 ms.
    for (const Case c : {Case{40.0f, 7}, Case{0.0f, 1}, Case{200.0f, 35}}) {
        // A correction comes with the call that completes the time: six calls are 34.8 ms and
        // seven 40.6 ms, so 40 ms takes seven. With a time of 0 the first call applies it.
        EXPECT_EQ(callsUntilApplied(c.milliseconds), c.calls) << c.milliseconds;
    }
}

TEST(AutoTune, FindsScaleNotes) {
    const auto cMajor = ScaleTables::row(ScaleTables::majorScale, 0);
    struct Case {
        const char* name;
        float frequency;
        int steps;
        int direction;
        int degree;
        double note;
    };
    // The row runs from C2 (65.406) to B6 (1975.533). Steps lead on from the note found: 460 Hz is
    // nearest to A4, below it, so one step goes further down to G4, while upward leads to B4.
    // Above the top the search starts at B6, and a step goes down to A6. A degree limits the
    // search to one note of the scale in each octave: degree 3 is E, and 12 is taken as 7, B. With
    // no candidate the answer is 0.
    const Case cases[] = {
        {"nearest", 460.0f, 0, VAudioNodeAutoTuneFFT::nearest, 0, 440.0},
        {"one step away from the nearer side", 460.0f, 1, VAudioNodeAutoTuneFFT::nearest, 0, 391.995},
        {"one step up from below", 460.0f, 1, VAudioNodeAutoTuneFFT::upward, 0, 493.883},
        {"below the lowest note", 50.0f, 0, VAudioNodeAutoTuneFFT::nearest, 0, 65.406},
        {"above the highest note", 2400.0f, 0, VAudioNodeAutoTuneFFT::nearest, 0, 1975.533},
        {"above the highest note, one step down", 2400.0f, 1, VAudioNodeAutoTuneFFT::nearest, 0, 1760.0},
        {"third degree above", 300.0f, 0, VAudioNodeAutoTuneFFT::upward, 3, 329.628},
        {"third degree below", 300.0f, 0, VAudioNodeAutoTuneFFT::downward, 3, 164.814},
        {"degree beyond the scale is its last", 300.0f, 0, VAudioNodeAutoTuneFFT::nearest, 12, 246.942},
        {"no degree note above", 2400.0f, 0, VAudioNodeAutoTuneFFT::upward, 1, 0.0},
    };
    for (const Case& c : cases) {
        // The tolerance is far below the three decimals of the expected notes, so the result has
        // to be the table's own entry and not a computed frequency.
        EXPECT_NEAR(VAudioNodeAutoTuneFFT::findScaleNote(cMajor, c.frequency, c.steps, c.direction, c.degree), c.note,
                    1e-9)
            << c.name;
    }
}

TEST(AutoTune, ManualModeTakesIntervalsFromTheGivenNote) {
    const auto cMajor = ScaleTables::row(ScaleTables::majorScale, 0);
    struct Case {
        float manual;
        int interval;
        int direction;
        double note;
    };
    // Intervals count the starting note: a third up from A4 is A, B, C, and down it is A, G, F.
    // Direction 0 is up and 1 is down. Past the row's end the result moves an octave back inside:
    // a second above B6 would be C7 and becomes C6, and a third below C2 would be A1 and becomes
    // A2. 445 Hz is no note of the row, so it gives 0.
    const Case cases[] = {{440.0f, 3, 0, 523.251},
                          {440.0f, 3, 1, 349.228},
                          {1975.533f, 2, 0, 1046.502},
                          {65.406f, 3, 1, 110.0},
                          {445.0f, 3, 0, 0.0}};
    for (const Case& c : cases) {
        VAudioNodeAutoTuneFFT node;
        node.setParameter(VAudioNodeAutoTuneFFT::manualFrequencyId, c.manual);
        node.setParameter(VAudioNodeAutoTuneFFT::intervalId, static_cast<float>(c.interval));
        node.setParameter(VAudioNodeAutoTuneFFT::directionId, static_cast<float>(c.direction));
        EXPECT_NEAR(node.findIntervalNote(cMajor), c.note, 1e-9) << c.manual << " " << c.interval;
    }
}

TEST(AutoTune, ManualModeShiftsToTheGivenNote) {
    // The automatic search would take 300 Hz to D4 at 293.66 Hz, so arriving at 330 Hz shows that
    // the manual note is used.
    auto* node = autoTune(300.0f);
    setByName(*node, "manual", 1.0f);
    setByName(*node, "manualFrequency", 330.0f);
    EXPECT_NEAR(pitchThrough(node, 300.0), 330.0, 1.5);
}

TEST(AutoTune, NoQualifyingNoteLeavesThePitchAlone) {
    // Degree 1 (C) upward from 2000 Hz: the row's highest C is 1046.5 Hz, so no note qualifies. The tone
    // keeps its pitch and its level (pitchThrough checks that it is not lost).
    auto* node = autoTune(2000.0f);
    setByName(*node, "degree", 1.0f);
    setByName(*node, "direction", VAudioNodeAutoTuneFFT::upward);
    EXPECT_NEAR(pitchThrough(node, 2000.0), 2000.0, 1.5);

    // The same settings on a bare node, where the ratio can be read. A missing note, 0, must not
    // be divided by the sung pitch, as a ratio of 0 would lose the tone.
    VAudioNodeAutoTuneFFT alone;
    alone.setParameter(VAudioNodeAutoTuneFFT::sungFrequencyId, 2000.0f);
    alone.setParameter(VAudioNodeAutoTuneFFT::degreeId, 1.0f);
    alone.setParameter(VAudioNodeAutoTuneFFT::directionId, VAudioNodeAutoTuneFFT::upward);
    std::vector<float> spectrum(2050, 0.0f);
    for (int call = 0; call < 20; ++call) {
        alone.processSpectrum(spectrum.data(), 256, 2048, 4, false);
    }
    EXPECT_EQ(alone.getAppliedRatio(), 1.0);
}

TEST(AutoTune, PublishesTheChosenNote) {
    struct Case {
        const char* outputName;
        const char* parameter;
    };
    // An empty output name falls back to "tuned".
    for (const Case c : {Case{"", "tuned"}, Case{"note", "note"}}) {
        AudioGraph graph;
        RecordingParameter& recorder = addRecorder(graph, c.parameter);
        NodeConstructorContext context;
        context.graph = &graph;
        VAudioNodeAutoTuneFFT node(context);
        node.setParameter(VAudioNodeAutoTuneFFT::sungFrequencyId, 450.0f);
        node.setParameter(VAudioNodeAutoTuneFFT::publishId, 1.0f);
        node.setParameterString(VAudioNodeAutoTuneFFT::outputNameId, c.outputName);
        std::vector<float> spectrum(2050, 0.0f);
        node.processSpectrum(spectrum.data(), 256, 2048, 4, false);
        ASSERT_FALSE(recorder.values.empty()) << c.parameter;
        EXPECT_FLOAT_EQ(recorder.values.back(), 440.0f) << c.parameter;
    }
}

// Chords are numbered as the chord detector reports them, for example 12 for C major and 33 for A
// minor. The direction is 0 for nearest, 1 for below and 2 for above. The caller owns the node
// until a tube takes it.
VAudioNodeAutotuneFFTChordsDetection* chordTune(int chord, int direction, float sungHz) {
    auto* node = new VAudioNodeAutotuneFFTChordsDetection();
    setByName(*node, "chord", static_cast<float>(chord));
    setByName(*node, "direction", static_cast<float>(direction));
    setByName(*node, "inputFrequency", sungHz);
    return node;
}

TEST(ChordAutoTune, FindsChordTones) {
    struct Case {
        const char* name;
        int chord;
        int direction;
        float frequency;
        double tone;
    };
    // Distance decides for nearest: from 300 Hz, E4 is 29.6 Hz away and C4 38.4 Hz, so C major
    // gives E4. A row with unused places also offers C: for D alone, 270 Hz goes to C4, 8.4 Hz
    // away, before D4. Empty rows therefore give C, and above 300 Hz that is C5.
    const Case cases[] = {
        {"C major, nearest", 12, 0, 300.0f, 329.63},
        {"C major, below", 12, 1, 300.0f, 261.63},
        {"C major, above", 12, 2, 300.0f, 329.63},
        {"A minor, nearest", 33, 0, 300.0f, 329.63},
        {"G major, nearest", 19, 0, 380.0f, 392.0},
        {"D alone also offers C", 2, 0, 270.0f, 261.63},
        {"an empty row snaps to C", 40, 0, 300.0f, 261.63},
        {"the last row is empty", 148, 2, 300.0f, 523.25},
        {"nothing below the lowest tone", 12, 1, 50.0f, 0.0},
    };
    for (const Case& c : cases) {
        // No tube takes the node here, so the test has to free it.
        const std::unique_ptr<VAudioNodeAutotuneFFTChordsDetection> node(chordTune(c.chord, c.direction, c.frequency));
        EXPECT_NEAR(node->findChordTone(c.frequency), c.tone, 1e-4) << c.name;
    }
}

TEST(ChordAutoTune, PullsAToneToTheChord) {
    struct Case {
        int chord;
        int direction;
        float sung;
        double heard;
    };
    // The last case has no chord tone below 50 Hz and has to keep its pitch.
    for (const Case c : {Case{12, 0, 300.0f, 329.63}, Case{12, 1, 300.0f, 261.63}, Case{12, 0, 330.0f, 330.0},
                         Case{12, 1, 50.0f, 50.0}}) {
        EXPECT_NEAR(pitchThrough(chordTune(c.chord, c.direction, c.sung), c.sung), c.heard, 1.5)
            << c.chord << " " << c.direction << " " << c.sung;
    }
}

TEST(PitchCorrection, FramesAllocateNothing) {
    AudioGraph graph;
    addRecorder(graph, "tuned");
    NodeConstructorContext context;
    context.graph = &graph;
    auto* tune = new VAudioNodeAutoTuneFFT(context);
    tune->setParameter(VAudioNodeAutoTuneFFT::publishId, 1.0f);
    tune->setParameter(VAudioNodeAutoTuneFFT::formantsId, 1.0f);
    auto* chords = new VAudioNodeAutotuneFFTChordsDetection();
    chords->setParameter(VAudioNodeAutotuneFFTChordsDetection::formantsId, 1.0f);
    FAudioNodeTubeFFT tube;
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, 512.0f);
    tube.addChild(tune, -1);
    tube.addChild(chords, -1);
    std::vector<float> block = harmonicTone(300.0, rate, 256, 4);
    // Warm the graph's parameter queue slot, whose name text keeps its capacity.
    tune->setParameter(VAudioNodeAutoTuneFFT::sungFrequencyId, 450.0f);
    tube.processMono(block.data(), block.size());
    // Two blocks run before the counting starts, so that buffers made on first use are not
    // counted.
    tube.processMono(block.data(), block.size());
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  for (int i = 0; i < 40; ++i) {
                      // A new frequency each round, from 300 to 690 Hz, makes both nodes choose
                      // again while they are being counted.
                      tune->setParameter(VAudioNodeAutoTuneFFT::sungFrequencyId, 300.0f + 10.0f * i);
                      chords->setParameter(VAudioNodeAutotuneFFTChordsDetection::sungFrequencyId, 300.0f + 10.0f * i);
                      tube.processMono(block.data(), block.size());
                  }
              }),
              0u);
}

}  // namespace pitch_correction_test
