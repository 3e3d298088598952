#pragma once

#include "kestrane/signal/NamespaceTraits.hpp"
#include "kestrane/signal/SmsAnalysis.hpp"
#include "kestrane/signal/Transformer.hpp"

#include <memory>
#include <vector>

namespace kestrane::signal {

// The pitch runtime's front object: feeds blocks of samples (full scale ±1) into a frame analysis with its
// own parameter set and hands back the pitch of the newest finished frame, in Hz or in cents relative to
// 440 Hz. configure allocates; compute allocates nothing.
class F0SacEngine {
public:
    static constexpr int workBufferLength = 131072;

    enum ConfigureResult : int {
        configured = 0,
        unsupportedSampleRate = 1,     // no decimation filter for this rate, or outside 8 .. 48 kHz
        samplesPerCallOutOfRange = 2,  // zero, negative or above workBufferLength
    };

    F0SacEngine() = default;
    F0SacEngine(const F0SacEngine&) = delete;
    F0SacEngine(F0SacEngine&&) = default;
    F0SacEngine& operator=(F0SacEngine&&) = default;
    F0SacEngine& operator=(const F0SacEngine&) = delete;
    ~F0SacEngine();

    // Rebuilds everything (the last pitch values stay). A refused configuration leaves the engine
    // unconfigured, so compute answers -1.
    int configure(int sampleRate, int frameSize, int samplesPerCall);
    // How far, on average, the pitch written by a call lags behind the newest input sample, in samples;
    // 0 before configuration. Measured from the analysis itself (queue, frame window and the tracker's
    // window), not from a table of rates, which left out most of the tracker's look-ahead.
    unsigned getDelaySamples() const;
    // Reads samplesPerCall samples. -1 when not configured or the frame size is not positive (pitch left as
    // it was); otherwise 1 when a frame was finished during this call, else 0, with `pitch` the last pitch:
    // cents for unit 1 (noPitch when unvoiced), Hz otherwise (0 when unvoiced).
    int compute(const float* samples, float& pitch, int unit);

    static bool supportsSampleRate(int sampleRate);
    const BasicSmsAnalysis<F0RTTraits>* analysis() const { return analysis_.get(); }
    // The analysis settings, for owners that override voicing (parameters 64, 65, 66) after configure.
    BasicTransformer<F0RTTraits>* parameters() { return parameters_.get(); }

private:
    int sampleRate_ = 0;
    int frameSize_ = 0;
    int samplesPerCall_ = 0;
    float lastHz_ = 0.0f;
    float lastCents_ = noPitch;
    std::unique_ptr<BasicSmsAnalysis<F0RTTraits>> analysis_;
    std::unique_ptr<BasicTransformer<F0RTTraits>> parameters_;
    std::vector<float> work_;
};

namespace LuF0RT {
using CF0SacEngine = F0SacEngine;
}

}  // namespace kestrane::signal
