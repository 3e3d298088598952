#pragma once

#include "kestrane/dsp/GrainEnvelope.hpp"
#include "kestrane/dsp/GrainParameters.hpp"

#include <vector>

namespace kestrane::dsp {

// One grain voice of the granulator: waits out its start delay, then reads its stretch of the
// history (straight, or gliding in pitch with Hermite interpolation), shapes it with its envelope
// and adds it, panned, to the engine's two accumulators.
class Grain {
public:
    Grain(int historyLength, int blockCapacity, const float* history, float* accumulatorA, float* accumulatorB);

    void start(const GrainParameters& record);
    // Renders up to `count` samples; a grain that reaches its end stops playing and, if it was asked
    // to stop, also leaves the active voices.
    void render(int count);

    void activate();
    // A sounding grain finishes first; an idle one stops at once.
    void deactivate();

    bool active() const { return active_; }
    bool playing() const { return playing_; }

private:
    void read(int count);

    int delay_ = 0;
    bool active_ = false;
    bool playing_ = false;
    int blockCapacity_;
    int length_ = 0;
    int elapsed_ = 0;
    int historyLength_;
    int readIndex_ = 0;
    float gainB_ = 0.0f;
    float gainA_ = 0.0f;
    float rate_ = 1.0f;
    float rateStep_ = 0.0f;
    float readPosition_ = 0.0f;
    std::vector<float> buffer_;
    const float* history_;
    float* accumulatorA_;
    float* accumulatorB_;
    bool glide_ = false;
    bool releasePending_ = false;
    GrainEnvelope envelope_;
};

}  // namespace kestrane::dsp
