#pragma once

#include <cstdint>

namespace kestrane::dsp {

// One record type used twice: as the settings the granulator's owner passes in on every call, and
// as the record drawn for each new grain (which fills the length, delay, start, rate and drawn
// amplitude/size/pan fields and copies the rest).
struct GrainParameters {
    std::int32_t grainCount = 1;  // grain voices to run, 0 to 20
    float inputGain = 1.0f;
    std::int32_t lengthSamples = 0;  // drawn: grain length
    std::int32_t delaySamples = 0;   // drawn: start delay
    std::int32_t startPosition = 0;  // drawn: read start in the history (1 to its length)
    float sizeBase = 25.0f;          // settings 5..500; drawn record: 0.005 times that
    float sizeRandom = 65.0f;
    float amplitude = 0.0f;  // drawn
    float amplitudeBase = 0.2f;
    float amplitudeRandom = 0.5f;
    float delayBase = 6.0f;
    float delayRandom = 12.0f;
    float rateStep = 0.0f;  // drawn: playback-rate increment per sample
    float pitchSpread = 0.0f;
    float pitchCentre = 0.0f;
    float pan = 0.0f;  // settings: pan centre -1..1; drawn: share of the second output
    float panSpread = 0.0f;
    float size = 0.0f;       // drawn
    float rateStart = 0.0f;  // drawn
    float rateEnd = 0.0f;    // drawn
    float sustainShape = 0.6f;
    float attackShape = 0.4f;
    float mix = 1.0f;  // wet share
    bool glide = false;
    bool randomise = true;
};

}  // namespace kestrane::dsp
