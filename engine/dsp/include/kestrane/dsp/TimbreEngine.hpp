#pragma once

#include "kestrane/dsp/TimbreRuntime.hpp"

#include <array>
#include <memory>

namespace kestrane::dsp {

// Changes the timbre and pitch of the voice with the spectral voice transformer, frame by frame: input is
// buffered into frames of 256 samples, each frame runs through the transformer under the engine's controls
// (a pitch ratio, or a target pitch the measured pitch is steered to, and a seven-point timbre curve shaped
// by five controls), and the output is buffered for the owner to read back. In mode 1 the transformer is
// marked neutral while every control is neutral, and the level dips for a moment when that ends.
//
// Everything but configure runs on one thread (the audio thread) and allocates nothing. configure builds a
// whole runtime; an owner on the audio thread builds one elsewhere and hands it over with install.
class TimbreEngine {
public:
    static constexpr int curvePointCount = 7;
    static constexpr int controlCount = curvePointCount - 2;
    static constexpr int pitchHistoryLength = 1000;

    TimbreEngine();

    // Rebuilds transformer, state, frames and rings (buffered audio is dropped). Throws
    // std::invalid_argument for settings out of range; the engine is then unchanged.
    void configure(int channels, float sampleRate, int blockSize, bool fineAnalysis, bool alternativeVoicing, int mode,
                   int quality);
    // Makes `runtime` the engine's and returns the one it replaces (null before the first), without
    // allocating or freeing.
    std::unique_ptr<TimbreRuntime> install(std::unique_ptr<TimbreRuntime> runtime);
    bool configured() const { return runtime_ != nullptr; }
    const TimbreRuntime* runtime() const { return runtime_.get(); }
    TimbreRuntime* runtime() { return runtime_.get(); }

    // Control point `index` (0 .. 4) pulls its point of the timbre curve off the diagonal by `value`
    // (normally -1 .. 1); the curve is rebuilt.
    void setControlPoint(int index, float value);

    // Appends `count` frames (interleaved for two channels, which are mixed down in place) and processes
    // every whole frame. The samples produced, or -1 without internal buffering or when no frame was whole.
    int pushInput(float* samples, int count);
    // Copies `count` frames of output; -1, and nothing read, without internal buffering or when fewer are ready.
    int readOutput(float* samples, int count);
    // Frames ready to read (-1 without internal buffering); mono samples waiting for a frame.
    int availableOutput() const;
    int availableInput() const;

    // Set by the owner directly.
    float outputGain = 1.0f;
    float pitchRatio = 1.0f;
    bool targetFromControls = false;  // the target pitch follows controlA and controlB
    bool pitchTracking = false;       // the pitch ratio steers the measured pitch to the target
    float targetCents = -1800.0f;     // relative to 440 Hz
    int controlMode = 0;              // 1: the curve controls follow controlA and controlB
    float controlA = 0.0f;
    float controlB = 0.0f;

    float pitchAverage() const { return pitchAverage_; }
    bool neutral() const { return neutral_; }
    float curveX(int point) const { return curveX_[point]; }
    float curveY(int point) const { return curveY_[point]; }

private:
    void runFrame();
    void markNeutral();
    void followControls();
    void trackPitch();
    void stepLevelDip(bool wasNeutral);
    // The newest analysed frame's pitch in cents, or none.
    float newestPitch();

    std::unique_ptr<TimbreRuntime> runtime_;
    std::array<float, controlCount> curveControls_{};
    std::array<float, curvePointCount> curveX_;
    std::array<float, curvePointCount> curveY_;
    float pitchAverage_ = 0.0f;
    int pitchHistoryIndex_ = 0;
    std::array<float, pitchHistoryLength> pitchHistory_;
    bool neutral_ = true;
    int dipCounter_ = 0;
    float dipBaseline_ = 0.0f;
};

}  // namespace kestrane::dsp
