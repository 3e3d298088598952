/*
 * Loads a fixed set of numbered parameters into a transformer, then adjusts a few of them to the
 * caller's options. The sample rate goes in first, the table next, the optional overrides after it
 * and the time mode last. No state is kept here; the result lives entirely in the transformer
 * passed in.
 */
#include "kestrane/signal/TimbreEffectSettings.hpp"

#include <utility>

namespace kestrane::signal {

namespace {

constexpr float timbreAtAnyTime = 123456.0f;

}  // namespace

void applyTimbreEffectSettings(LuTransRT::CTransformer& parameters, float sampleRate, bool fineAnalysis,
                               bool alternativeVoicing, int quality) {
    // The hop is in samples and reaches the transformer as a rate, in entry 77: at 44100 Hz, 512
    // gives about 86.1 frames per second and 256 about 172.3.
    const float hop = fineAnalysis ? 256.0f : 512.0f;
    const std::pair<unsigned, float> settings[] = {{100, fineAnalysis ? 8.0f : 4.0f},
                                                   {0, 0},
                                                   {4, 50},
                                                   {3, -200},
                                                   {12, 25},
                                                   {13, 100},
                                                   {14, 1200},
                                                   {20, 1},
                                                   {77, sampleRate / hop},
                                                   {102, 10},
                                                   {103, 0},
                                                   {101, 1},
                                                   {104, 2},
                                                   {5, 1},
                                                   {110, 1},
                                                   {95, 0},
                                                   {96, 10},
                                                   {46, 0},
                                                   {107, 0},
                                                   {109, 1},
                                                   {2, 14000},
                                                   {45, 0},
                                                   {85, 0},
                                                   {42, 0},
                                                   {33, 1},
                                                   {34, 0},
                                                   {8, 1},
                                                   {51, 1},
                                                   {52, 1},
                                                   {18, 0},
                                                   {17, 1},
                                                   {22, 400000},
                                                   {15, 50},
                                                   {16, 50},
                                                   {26, 0},
                                                   {27, 0},
                                                   {84, 4},
                                                   {112, 0},
                                                   {111, 0},
                                                   {106, 4},
                                                   {130, 1}};
    // Set before the table because setParameter rounds a frame-rate parameter against the sample
    // rate held at that moment.
    parameters.setSampleRate(sampleRate);
    for (const auto& [index, value] : settings)
        parameters.setParameter(index, value, timbreAtAnyTime);
    // Index 133 is not in the table, so without alternativeVoicing it keeps whatever the
    // transformer held before the call.
    if (alternativeVoicing)
        parameters.setParameter(133, 10, timbreAtAnyTime);
    // Has to follow the table, which writes 25 to the same index. Qualities 1 and 2 replace that
    // with 55 and 60; other values leave 25. TransformerState reads parameter 12 as its lowest
    // pitch, so a higher number shortens the longest period it sizes buffers for.
    if (quality == 1)
        parameters.setParameter(12, 55, timbreAtAnyTime);
    if (quality == 2)
        parameters.setParameter(12, 60, timbreAtAnyTime);
    parameters.setTimeMode(timeMode::timed);
}

}  // namespace kestrane::signal
