// The SoundTouch pitch shifter node, measured on the tones it shifts.
#include "kestrane/nodes/pitch/VAudioNodeFormantPitchShifter.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include "AnalysisTestSupport.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeFormantPitchShifter;
using kestrane::dsp::testing::dominantFrequency;
using kestrane::dsp::testing::rms;
namespace names = kestrane::core::nodes::names;

namespace formant_pitch_shifter_test {

constexpr float rate = 48000.0f;
// 256 frames last about 5.3 ms at 48 kHz.
constexpr std::size_t block = 256;

NodeConstructorContext at48k() {
    NodeConstructorContext context;
    context.sampleRate = rate;
    return context;
}

// Counts whole blocks in which every sample is exactly zero and stops at the first block with any
// sound. 2000 zeros followed by a tone give 7, and an incomplete block at the end is never
// counted.
std::size_t leadingSilentBlocks(const std::vector<float>& out) {
    std::size_t blocks = 0;
    while ((blocks + 1) * block <= out.size() &&
           std::all_of(out.begin() + blocks * block, out.begin() + (blocks + 1) * block,
                       [](float s) { return s == 0.0f; })) {
        ++blocks;
    }
    return blocks;
}

// Half a second of output, well after the priming.
std::vector<float> steadyPart(const std::vector<float>& out) {
    // Takes samples 24000 to 47999, so the output must hold at least 48000 samples or the
    // iterators run past its end. Callers pass 1.2 or 1.5 seconds.
    const auto start = static_cast<std::ptrdiff_t>(0.5 * rate);
    return {out.begin() + start, out.begin() + start + static_cast<std::ptrdiff_t>(0.5 * rate)};
}

TEST(FormantPitchShifter, AnOctaveUpTurns200HzInto400HzAfterThePriming) {
    VAudioNodeFormantPitchShifter node(at48k());
    ASSERT_EQ(setByName(node, names::semitones, 12.0f), VAudioNodeFormantPitchShifter::semitonesId);
    const std::vector<float> out = runMono(node, sine(200.0f, 0.5f, rate, static_cast<std::size_t>(1.5 * rate)), block);

    const std::size_t silent = leadingSilentBlocks(out);
    // 2048 samples are eight blocks, so the eighth block is the first that can carry sound and at
    // least seven stay silent. The upper limit of 24 blocks is 128 ms.
    EXPECT_GE(silent, 7u) << "nothing plays before 2048 shifted samples exist";
    EXPECT_LT(silent, 24u);
    // Once it plays, it keeps playing: no silent block after the priming.
    for (std::size_t b = silent; (b + 1) * block <= out.size(); ++b) {
        // A sine of amplitude 0.5 has an RMS of about 0.35, so 0.05 leaves room for level changes
        // but still catches a dropout.
        EXPECT_GT(rms(out.data() + b * block, block), 0.05) << "block " << b;
    }
    const std::vector<float> steady = steadyPart(out);
    // The search starts at 250 Hz, which keeps the unshifted 200 Hz tone out of it.
    EXPECT_NEAR(dominantFrequency(steady, rate, 250.0, 600.0), 400.0, 3.0);
    EXPECT_GT(rms(steady.data(), steady.size()), 0.2);
}

TEST(FormantPitchShifter, ShiftsByTheSemitonesItIsSetTo) {
    struct Case {
        float semitones;
        float input;
    };
    // The expected tones are 330, 220, about 293.7 and about 200.2 Hz. The search range of 100 to
    // 700 Hz also contains every input tone, so a node that did not shift would be caught at the
    // wrong frequency.
    for (const Case c : {Case{0.0f, 330.0f}, Case{-12.0f, 440.0f}, Case{5.0f, 220.0f}, Case{-7.0f, 300.0f}}) {
        VAudioNodeFormantPitchShifter node(at48k());
        setByName(node, names::semitones, c.semitones);
        const std::vector<float> out =
            runMono(node, sine(c.input, 0.5f, rate, static_cast<std::size_t>(1.2 * rate)), block);
        const double expected = c.input * std::pow(2.0, c.semitones / 12.0);
        EXPECT_NEAR(dominantFrequency(steadyPart(out), rate, 100.0, 700.0), expected, 3.0) << c.semitones;
    }
}

// A tone that starts after a second of silence (the shifter is primed and playing by then) comes out later
// by SoundTouch's own latency plus the queue: between 50 and 250 ms at 48 kHz in 256-frame blocks, the more
// the lower the shift.
TEST(FormantPitchShifter, LatencyStaysWithinTheDocumentedRange) {
    // Each shift gets its own node, so nothing queued at one setting can affect the delay measured
    // at the next.
    for (const float semitones : {-24.0f, -12.0f, -5.0f, 1.0f, 5.0f, 12.0f, 24.0f}) {
        VAudioNodeFormantPitchShifter node(at48k());
        setByName(node, names::semitones, semitones);
        const double milliseconds = toneOnsetDelayMs(node, rate, 220.0f);
        // The shift is part of the key because a repeated key would overwrite the earlier value in
        // the test report.
        RecordProperty("latency_ms_at_" + std::to_string(static_cast<int>(semitones)), std::to_string(milliseconds));
        EXPECT_GE(milliseconds, 50.0) << semitones;
        EXPECT_LE(milliseconds, 250.0) << semitones;
    }
}

TEST(FormantPitchShifter, ShiftsEachStereoChannelOnItsOwnUnlessMono) {
    VAudioNodeFormantPitchShifter node(at48k());
    setByName(node, names::semitones, 12.0f);
    // Both vectors are processed in place, so after the loop they hold the output. The different
    // tones, 200 and 300 Hz, show whether a channel got the other one's signal.
    std::vector<float> left = sine(200.0f, 0.5f, rate, static_cast<std::size_t>(1.2 * rate));
    std::vector<float> right = sine(300.0f, 0.5f, rate, left.size());
    for (std::size_t start = 0; start < left.size(); start += block) {
        node.processStereo(left.data() + start, right.data() + start, std::min(block, left.size() - start));
    }
    EXPECT_NEAR(dominantFrequency(steadyPart(left), rate, 250.0, 800.0), 400.0, 3.0);
    EXPECT_NEAR(dominantFrequency(steadyPart(right), rate, 250.0, 800.0), 600.0, 3.0);

    VAudioNodeFormantPitchShifter mono(at48k());
    // Setting 100 switches to mono; the semitones keep their default here.
    mono.setParameter(100, 1.0f);
    std::vector<float> a = sine(200.0f, 0.5f, rate, 32 * block);
    std::vector<float> b = sine(300.0f, 0.5f, rate, a.size());
    for (std::size_t start = 0; start < a.size(); start += block)
        mono.processStereo(a.data() + start, b.data() + start, block);
    // Two silent channels would also be equal, so the level of the last 8 of the 32 blocks is
    // checked as well.
    EXPECT_EQ(a, b);
    EXPECT_GT(rms(a.data() + 24 * block, 8 * block), 0.05);
}

TEST(FormantPitchShifter, SettingsAnswerTheirIdsAndClamp) {
    VAudioNodeFormantPitchShifter node(at48k());
    EXPECT_EQ(node.getParameterId(names::semitones), 3);
    EXPECT_EQ(node.getParameterId("nothing"), -1);
    // A value out of range is still accepted and answered with the id; the variable read next
    // shows that 200 was stored as 60.
    EXPECT_EQ(node.setParameter(3, 200.0f), 3);
    EXPECT_EQ(
        static_cast<const kestrane::core::VariableFloat*>(node.getVariables().find(names::semitones)->second)->value,
        60.0f);
    EXPECT_EQ(node.setParameter(100, 0.0f), 100);
    // An id the node does not know is answered with -1.
    EXPECT_EQ(node.setParameter(4, 1.0f), -1);
    EXPECT_EQ(node.getTypeName(), "VAudioNodeFormantPitchShifter");
    EXPECT_EQ(node.getVersion(), "2.0.0");
}

}  // namespace formant_pitch_shifter_test
