#pragma once

namespace kestrane::dsp {

// How a pitch-correcting node eases into a new correction: a new ratio is taken only once the retune time
// has passed since the last one was taken, while a return to no correction (ratio 1) is taken at once.
class RetuneTimer {
public:
    // Counts one frame call of blockFrames and returns the ratio to apply from now on.
    double step(double ratio, float blockFrames, float sampleRate, float retuneMilliseconds);

    double appliedRatio() const noexcept { return applied_; }

private:
    double applied_ = 1.0;
    float elapsedMilliseconds_ = 0.0f;
};

// Whether a sung frequency lies outside the band of toleranceCents around the target, on either side.
bool outsideTolerance(float sung, double target, float toleranceCents);

}  // namespace kestrane::dsp
