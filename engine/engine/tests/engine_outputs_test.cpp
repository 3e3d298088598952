// The monitor and streaming output copies meter what they hand out (after the soundboard and the output's
// gain), each on its own meter; the processor meters the input after the input gain.
#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/engine/EngineOutputs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine_outputs_test {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEngine;
using kestrane::core::EngineOutput;
using Meter = AudioEngine::Meter;

// Runs the same checks for both outputs. The engine is new for each case, so a reading on the
// other output's meter could only come from this case's copies.
TEST(EngineOutputs, EachCopyMetersWhatItHandsOutOverAllItsPieces) {
    struct Case {
        EngineOutput output;
        AudioEngine::Gain gain;
        Meter meter;
        Meter other;
    };
    for (const Case c :
         {Case{EngineOutput::monitor, AudioEngine::Gain::monitor, Meter::monitorOutput, Meter::streamingOutput},
          Case{EngineOutput::streaming, AudioEngine::Gain::streaming, Meter::streamingOutput, Meter::monitorOutput}}) {
        AudioEngine engine;
        engine.gain(c.gain).enabled = true;
        engine.gain(c.gain).setGain(0.5f);
        // 5000 frames: three pieces; the loudest sample sits in the last one.
        std::vector<float> source(5000, 0.2f);
        // The peak is negative and in the very last frame, so a meter that ignored the sign or
        // covered only the first piece would miss it.
        source[4999] = -0.9f;
        std::vector<float> destination(source.size());
        copyEngineOutput(engine, c.output, source.data(), destination.data(), source.size());
        EXPECT_FLOAT_EQ(engine.meter(c.meter).peak(), 0.45f);
        // After the gain of 0.5, 4999 samples are at 0.1 (square 0.01) and one is at 0.45 (square
        // 0.2025).
        EXPECT_NEAR(engine.meter(c.meter).rms(), std::sqrt((4999 * 0.01 + 0.2025) / 5000), 1e-6);
        EXPECT_EQ(engine.meter(c.other).peak(), 0.0f);

        std::vector<float> left(300, 0.2f);
        std::vector<float> right(300, -0.6f);
        std::vector<float> outLeft(300);
        std::vector<float> outRight(300);
        copyEngineOutputStereo(engine, c.output, left.data(), right.data(), outLeft.data(), outRight.data(), 300);
        // The stereo copy shares one meter: the peak is the louder channel, 0.6 * 0.5 = 0.3, and
        // the mean square is taken over both. The drop from 0.45 shows that each copy starts its
        // reading afresh.
        EXPECT_FLOAT_EQ(engine.meter(c.meter).peak(), 0.3f);
        EXPECT_NEAR(engine.meter(c.meter).rms(), std::sqrt((0.01 + 0.09) / 2), 1e-6);

        // A copy of zero frames clears the meter, so the previous level does not linger.
        copyEngineOutput(engine, c.output, source.data(), destination.data(), 0);
        EXPECT_EQ(engine.meter(c.meter).peak(), 0.0f);
        EXPECT_EQ(engine.meter(c.meter).rms(), 0.0f);
    }
}

TEST(EngineOutputs, TheInputIsMeteredAfterTheInputGain) {
    AudioEngine engine;
    engine.gain(AudioEngine::Gain::input).enabled = true;
    engine.gain(AudioEngine::Gain::input).setGain(0.5f);
    std::vector<float> block(256, 0.6f);
    AudioBuffer buffer;
    buffer.channelCount = 1;
    buffer.frameCount = 256;
    buffer.channels[0] = block.data();
    engine.processor().processBuffer(buffer, &engine);
    // A constant block has equal peak and RMS, here 0.6 * 0.5 = 0.3; metering before the gain
    // would give 0.6.
    EXPECT_FLOAT_EQ(engine.meter(Meter::input).peak(), 0.3f);
    EXPECT_FLOAT_EQ(engine.meter(Meter::input).rms(), 0.3f);
}

}  // namespace engine_outputs_test
