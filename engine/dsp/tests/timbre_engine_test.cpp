// The timbre engine's buffering, neutral marking, level dip, timbre curve and pitch tracking.
#include "kestrane/dsp/TimbreEngine.hpp"
#include "kestrane/signal/PackedRealFft.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using kestrane::dsp::TimbreEngine;

namespace timbre_engine_test {

// All the sample arithmetic in these tests rests on this rate, for example 48000 * 0.22 / 256 for
// the length of the level dip. It is also the highest rate the engine accepts, as the refusal of
// 48001 Hz below shows.
constexpr int rate = 48000;
constexpr int frame = 256;

// The step of 0.03 radians per sample makes a sine of about 229 Hz at 48 kHz. It starts at phase
// zero, so pushing the same 256 samples repeatedly leaves a jump at each frame edge, which the
// tests that do so tolerate.
std::vector<float> tone(int count, float amplitude = 0.5f) {
    std::vector<float> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = amplitude * std::sin(0.03f * static_cast<float>(i));
    return out;
}

TimbreEngine configuredEngine() {
    TimbreEngine engine;
    engine.configure(1, rate, -1, true, false, 1, 2);
    return engine;
}

// Recomputes the expected curve position independently of the engine. Three straight pieces meet
// without a step: the identity up to 0.05, then a slope of 0.15/0.65 that reaches 0.2 at 0.7, then
// a slope of 0.8/0.3 that reaches 1 at 1. For example 0.5 gives 0.05 + 0.45 * 0.2308 = 0.154, so
// the middle of the range is squeezed towards the bottom.
double spread(double v) {
    if (v <= 0.05)
        return v;
    if (v < 0.7)
        return 0.05 + (v - 0.05) * 0.23076923076923075;
    return 0.2 + (v - 0.7) * 2.666666666666667;
}

TEST(TimbreEngine, AFreshEngineRefusesInputAndOutput) {
    TimbreEngine engine;
    auto input = tone(frame);
    std::vector<float> out(frame);
    EXPECT_EQ(engine.pushInput(input.data(), frame), -1);
    EXPECT_EQ(engine.readOutput(out.data(), frame), -1);
    // Before configuration even the query answers -1, which keeps "not configured" apart from the
    // 0 that a configured but empty engine gives.
    EXPECT_EQ(engine.availableOutput(), -1);
}

TEST(TimbreEngine, ConfigurationOutOfRangeIsRefusedAndChangesNothing) {
    TimbreEngine engine = configuredEngine();
    // The address of the runtime stands in for the whole configuration: if a refused call had
    // already replaced the runtime before throwing, the pointer compared at the end would differ.
    const auto* before = engine.runtime();
    EXPECT_THROW(engine.configure(1, 100.0f, -1, true, false, 1, 2), std::invalid_argument);
    EXPECT_THROW(engine.configure(3, rate, -1, true, false, 1, 2), std::invalid_argument);
    EXPECT_THROW(engine.configure(1, rate, -1, true, false, 1, 3), std::invalid_argument);
    EXPECT_EQ(engine.runtime(), before);
}

// Above 48 kHz the voice analysis finds no pitch, so the voice would come out unshifted: such a rate is
// refused with a message that names it.
TEST(TimbreEngine, ARateAboveTheAnalysedOnesIsRefusedByName) {
    // The first two values sit one hertz outside the accepted range at either end, so a limit that
    // is off by one or uses the wrong comparison shows up here.
    for (const float refused : {7999.0f, 48001.0f, 64000.0f, 88200.0f, 96000.0f, 192000.0f}) {
        TimbreEngine engine;
        try {
            engine.configure(1, refused, -1, true, false, 1, 2);
            // This failure does not end the test, so the remaining rates are still tried.
            ADD_FAILURE() << refused << " Hz was accepted";
        } catch (const std::invalid_argument& error) {
            // The rate is rounded to a whole number before it is looked up, so the message has to
            // contain text such as "88200 Hz" and not a float with decimals.
            EXPECT_NE(std::string(error.what()).find(std::to_string(std::lround(refused)) + " Hz"), std::string::npos)
                << error.what();
        }
        EXPECT_FALSE(engine.configured());
    }
}

TEST(TimbreEngine, TheFrameIsProcessedWhenItsLastSampleArrives) {
    TimbreEngine engine = configuredEngine();
    auto input = tone(frame);
    // With 255 samples pushed, -1 means that no frame was completed, not that the samples were
    // dropped: the single sample that follows completes the frame and the call returns 256.
    EXPECT_EQ(engine.pushInput(input.data(), frame - 1), -1);
    EXPECT_EQ(engine.availableOutput(), 0);
    EXPECT_EQ(engine.pushInput(input.data() + frame - 1, 1), frame);
    EXPECT_EQ(engine.availableOutput(), frame);
    EXPECT_EQ(engine.availableInput(), 0);

    // Asking for more than is ready reads nothing.
    std::vector<float> out(2 * frame, 7.0f);
    // The buffer was filled with 7 beforehand, so a partial read would show in its first element.
    // The refused request must also leave all 256 samples available.
    EXPECT_EQ(engine.readOutput(out.data(), frame + 1), -1);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(engine.availableOutput(), frame);
    EXPECT_EQ(engine.readOutput(out.data(), frame), frame);
    EXPECT_EQ(engine.availableOutput(), 0);
}

TEST(TimbreEngine, OutputStaysWithinPoint99WhateverTheGain) {
    TimbreEngine engine = configuredEngine();
    engine.outputGain = 1000.0f;
    auto input = tone(rate, 0.9f);
    std::vector<float> out(frame);
    float loudest = 0.0f;
    // Only whole frames are fed: 48000 / 256 gives 187 of them, and the last 128 samples stay
    // unused.
    for (int offset = 0; offset + frame <= rate; offset += frame) {
        ASSERT_EQ(engine.pushInput(input.data() + offset, frame), frame);
        ASSERT_EQ(engine.readOutput(out.data(), frame), frame);
        for (float v : out)
            loudest = std::max(loudest, std::fabs(v));
    }
    // Equality is stricter than an upper bound: it proves that the gain really drove the output
    // into the limit, so the test cannot pass on a quiet signal.
    EXPECT_FLOAT_EQ(loudest, 0.99f);
}

TEST(TimbreEngine, NeutralControlsMarkTheTransformerAndLeavingThemDipsTheLevel) {
    TimbreEngine engine = configuredEngine();
    auto input = tone(frame);
    std::vector<float> out(frame);
    auto& parameters = engine.runtime()->transformer();
    // This is a reference into the runtime's state, so each later read sees the value left by the
    // latest frame. It stays valid only while the engine keeps this runtime.
    auto& level = engine.runtime()->state().controls(0).levelDb;
    for (int f = 0; f < 20; ++f) {
        engine.pushInput(input.data(), frame);
        engine.readOutput(out.data(), frame);
        ASSERT_TRUE(engine.neutral());
        ASSERT_EQ(parameters.getParameter(65, 0.0f), 1.0f);
    }

    engine.pitchRatio = 1.5f;
    // 48000 * 0.22 / 256 is 41.25, cut to 41 frames. The loop below runs five frames longer to see
    // that the level stays back at 0 dB.
    const int dipFrames = static_cast<int>(rate * 0.22f / frame);
    std::vector<float> levels;
    for (int f = 0; f < dipFrames + 5; ++f) {
        engine.pushInput(input.data(), frame);
        engine.readOutput(out.data(), frame);
        ASSERT_FALSE(engine.neutral());
        ASSERT_EQ(parameters.getParameter(65, 0.0f), 0.0f);
        levels.push_back(level);
    }
    // Level held for the first half, down by up to 35 dB in the middle of the second, back at the end.
    for (int f = 0; f < dipFrames / 2 - 1; ++f)
        EXPECT_EQ(levels[f], 0.0f) << f;
    // The level is read once per frame, so the lowest reading may miss the very bottom of the dip.
    // The checks therefore accept anything from -35 up to just under -30 dB.
    const float deepest = *std::min_element(levels.begin(), levels.end());
    EXPECT_LT(deepest, -30.0f);
    EXPECT_GE(deepest, -35.0f);
    const auto deepestAt = std::min_element(levels.begin(), levels.end()) - levels.begin();
    // Three quarters of 41 frames is 30.75, the middle of the second half. Two frames of slack
    // cover the rounding to whole frames.
    EXPECT_NEAR(static_cast<double>(deepestAt), 0.75 * dipFrames, 2.0);
    for (int f = dipFrames; f < dipFrames + 5; ++f)
        EXPECT_EQ(levels[f], 0.0f) << f;
}

TEST(TimbreEngine, AControlOfZeroLeavesItsPointOnTheSpreadDiagonal) {
    TimbreEngine engine = configuredEngine();
    for (int i = 0; i < TimbreEngine::controlCount; ++i) {
        engine.setControlPoint(i, 0.0f);
        // Control i moves curve point i + 1, because point 0 is an end point without a control.
        // Dividing by the point count less one spaces the points evenly over 0 to 1 before the
        // spread is applied.
        const double expected = spread(static_cast<double>(i + 1) / (TimbreEngine::curvePointCount - 1));
        EXPECT_NEAR(engine.curveX(i + 1), expected, 1e-6) << i;
        EXPECT_NEAR(engine.curveY(i + 1), expected, 1e-6) << i;
    }
    // The transformer's warp curve passes through every point.
    auto& curve = engine.runtime()->state().controls(0).frequencyWarp;
    // Control 2 is curve point 3. A positive value puts the point below the diagonal and a
    // negative one above it.
    engine.setControlPoint(2, 0.8f);
    EXPECT_LT(engine.curveY(3), engine.curveX(3));
    for (int k = 0; k < TimbreEngine::curvePointCount; ++k)
        EXPECT_NEAR(curve.evaluate(engine.curveX(k)), engine.curveY(k), 1e-5) << k;
    engine.setControlPoint(2, -0.8f);
    EXPECT_GT(engine.curveY(3), engine.curveX(3));
}

TEST(TimbreEngine, TrackingSteersTheMeasuredPitchToTheTarget) {
    TimbreEngine engine = configuredEngine();
    engine.pitchTracking = true;
    // Cents are counted from 440 Hz, so -1200 is one octave below it.
    engine.targetCents = -1200.0f;  // 220 Hz
    // A 110 Hz pulse train: the ratio settles near 2.
    std::vector<float> input(3 * rate);
    for (int i = 0; i < 3 * rate; ++i)
        input[i] = (i % (rate / 110) == 0) ? 0.8f : 0.0f;
    std::vector<float> out(frame);
    for (int offset = 0; offset + frame <= static_cast<int>(input.size()); offset += frame) {
        engine.pushInput(input.data() + offset, frame);
        engine.readOutput(out.data(), frame);
    }
    // The expected average is 1200 * log2(0.25) = -2400 cents. The target lies 1200 cents above
    // that, which is a ratio of 2. The pulse spacing is cut to 436 samples, about 110.09 Hz, an
    // error of under 2 cents.
    EXPECT_NEAR(engine.pitchAverage(), 1200.0 * std::log2(110.0 / 440.0), 30.0);
    EXPECT_NEAR(engine.pitchRatio, 2.0f, 0.05f);
}

// The spectral centroid (Hz, 1 .. 5 kHz) of the engine's output for a 150 Hz buzz with one formant at
// 2.5 kHz, with control point 2 (near 2.8 kHz) at `bend` and the pitch a little raised (so that the
// transformer does not pass the voice through).
double centroidWithSecondPointAt(float bend) {
    constexpr int n = 16384;
    TimbreEngine engine = configuredEngine();
    engine.pitchRatio = 1.05f;
    engine.setControlPoint(1, bend);
    // Coefficients of a two-pole resonator: the radius sets a bandwidth of 150 Hz and the angle a
    // centre of 2500 Hz. The radius stays below 1, about 0.990, so the ringing dies away and the
    // recursion is stable.
    const double radius = std::exp(-M_PI * 150.0 / rate);
    const double a1 = 2.0 * radius * std::cos(2.0 * M_PI * 2500.0 / rate), a2 = -radius * radius;
    double y1 = 0.0, y2 = 0.0;
    std::vector<float> block(frame), output;
    // The counter advances in the inner loop, once per sample. The loop collects a second of
    // output more than the analysis needs, so that the start-up of the filter and the engine stays
    // out of the measurement.
    for (int i = 0; output.size() < static_cast<std::size_t>(rate + n);) {
        for (float& v : block) {
            // One pulse every 320 samples is 48000 / 320 = 150 Hz. The small pulse height leaves
            // room for the gain of the resonance.
            const double y = (i++ % 320 == 0 ? 0.05 : 0.0) + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            v = static_cast<float>(y);
        }
        engine.pushInput(block.data(), frame);
        engine.readOutput(block.data(), frame);
        output.insert(output.end(), block.begin(), block.end());
    }
    std::vector<float> spectrum(output.end() - n, output.end());
    kestrane::signal::SplitRadixPackedFft().forward(spectrum.data(), n);
    std::vector<float> power(n / 2 + 1);
    kestrane::signal::packedPower(spectrum.data(), n / 2, power.data());
    double weighted = 0.0, total = 0.0;
    // Integer division turns the band edges into bins: 1000 Hz gives bin 341 and 5000 Hz bin 1706,
    // each bin being about 2.93 Hz wide.
    for (int k = 1000 * n / rate; k <= 5000 * n / rate; ++k) {
        weighted += power[k] * (static_cast<double>(k) * rate / n);
        total += power[k];
    }
    return weighted / total;
}

TEST(TimbreEngine, APositiveControlMovesTheFormantsUpAndANegativeOneDown) {
    const double plain = centroidWithSecondPointAt(0.0f);
    const double raised = centroidWithSecondPointAt(0.8f);
    const double lowered = centroidWithSecondPointAt(-0.8f);
    // The margin of 5 percent on either side keeps small measurement differences from passing as a
    // shift. The unbent voice runs through the same pitch change, so only the control differs
    // between the three figures.
    EXPECT_GT(raised, plain * 1.05);
    EXPECT_LT(lowered, plain / 1.05);
}

}  // namespace timbre_engine_test
