#pragma once

#include "kestrane/dsp/Grain.hpp"
#include "kestrane/dsp/GrainHistoryBuffer.hpp"
#include "kestrane/dsp/GrainParameterGenerator.hpp"
#include "kestrane/dsp/GrainParameters.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane::dsp {

// Granular synthesis over the last five seconds of the voice: up to 20 grain voices replay short
// windowed fragments, each with its own drawn amplitude, length, delay, pitch glide and pan, mixed
// with the dry input. Everything is sized at construction; processing allocates nothing.
class GranulatorEngine {
public:
    static constexpr int kGrainVoices = 20;

    // Seeded from the clock, so that every instance sounds different.
    GranulatorEngine(std::size_t blockCapacity, float sampleRate);
    // Seeded by the owner, so that equal seeds and inputs give equal output.
    GranulatorEngine(std::size_t blockCapacity, float sampleRate, std::uint32_t seed);
    GranulatorEngine(const GranulatorEngine&) = delete;
    GranulatorEngine& operator=(const GranulatorEngine&) = delete;

    // `settings` is the owner's current record; blocks longer than the capacity are taken in slices.
    void processMono(const float* input, float* output, std::size_t count, const GrainParameters& settings);
    void processStereo(const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight,
                       std::size_t count, const GrainParameters& settings);

private:
    void beginSlice(const GrainParameters& settings);
    void adjustActiveGrains();
    void renderGrains(int count);

    GrainParameters settings_;
    float inputGain_ = 0.0f;
    float wet_ = 0.0f;
    float dry_ = 0.0f;
    std::size_t blockCapacity_;
    std::vector<float> accumulatorA_;
    std::vector<float> accumulatorB_;
    int activeCount_ = 0;
    GrainHistoryBuffer history_;
    GrainParameterGenerator generator_;
    std::vector<Grain> grains_;
};

}  // namespace kestrane::dsp
