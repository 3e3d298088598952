#pragma once

#include "kestrane/core/FloatRing.hpp"
#include "kestrane/signal/RegionListSet.hpp"
#include "kestrane/signal/Transformer.hpp"
#include "kestrane/signal/TransformerState.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::dsp {

// The structural settings of a timbre engine: what a rebuild of its runtime depends on.
struct TimbreSetup {
    int channels = 1;  // 1, or 2 for interleaved stereo in and out
    float sampleRate = 44100.0f;
    int blockSize = -1;        // below 1: internal buffering in frames of 256 samples
    bool fineAnalysis = true;  // analysis hop of 256 samples, else 512
    bool alternativeVoicing = false;
    int mode = 1;     // 1: neutral marking and the level dip
    int quality = 2;  // 0 .. 2: lowest pitch and the transformer state's variant

    bool operator==(const TimbreSetup&) const = default;
};

// Everything a timbre engine's configuration builds: the voice transformer with its parameter set and
// state, the frames handed to it and the input and output rings. Building one allocates several megabytes,
// so it happens off the audio thread; the engine then installs it without allocating.
class TimbreRuntime {
public:
    static constexpr int internalFrameSize = 256;
    static constexpr int voiceCount = 3;

    // Throws std::invalid_argument for a sample rate (8 to 48 kHz), channel count or quality out of range.
    explicit TimbreRuntime(const TimbreSetup& setup);
    TimbreRuntime(const TimbreRuntime&) = delete;
    TimbreRuntime& operator=(const TimbreRuntime&) = delete;

    const TimbreSetup& setup() const { return setup_; }
    int frameSize() const { return frameSize_; }
    bool internalBuffering() const { return internalBuffering_; }

    signal::LuTransRT::CTransformer& transformer() { return transformer_; }
    signal::TransformerState& state() { return *state_; }
    const signal::TransformerState& state() const { return *state_; }

    // Mono samples waiting in the input ring; frames (per channel) waiting in the output ring.
    std::int64_t waitingInput() const { return static_cast<std::int64_t>(inputRing_.size()); }
    std::int64_t availableOutput() const { return static_cast<std::int64_t>(outputRing_.size()) / setup_.channels; }

    // Mono samples into the input ring; when it is full the oldest waiting ones give way.
    void appendInput(const float* samples, int count);
    // Takes the next frame from the input ring into the input frame, in the transformer's 16-bit scale.
    void takeInputFrame();
    // Runs the state on the input frame and appends its output to the output ring.
    void processFrame();
    // `frames` frames of the output ring, scaled back from the 16-bit scale by `gain` and held within ±0.99.
    void readOutput(float* samples, int frames, float gain);

private:
    TimbreSetup setup_;
    int frameSize_;
    bool internalBuffering_;
    signal::LuTransRT::CTransformer transformer_;
    signal::RegionListSet sharedFrames_;
    std::unique_ptr<signal::TransformerState> state_;
    std::vector<float> inputFrame_;
    std::array<std::vector<float>, 2> outputFrames_;
    std::vector<float> interleavedOutput_;
    core::FloatRing inputRing_;
    core::FloatRing outputRing_;
};

}  // namespace kestrane::dsp
