#pragma once

namespace kestrane::dsp {

// Gain window of one grain: raised-cosine rise, hold at full gain, raised-cosine fall, all times a
// gain. The cosine comes from a parabolic sine approximation (within about 0.028), so the envelope
// costs a few multiplications per sample. All fields are 0 until the first start.
class GrainEnvelope {
public:
    // shape 0 splits the segment into equal rise and fall; shape 1 lets sustain (0..1) set the hold
    // from 5 % to 95 % of the segment and skew (0..1) share the rest between rise and fall.
    void start(float gain, int length, float shape, float sustain, float skew);

    // Multiplies `count` samples by the envelope at the current position and advances it. Callers stay
    // within the segment's length: past it the fall curve would rise again.
    void apply(float* samples, int count);

    // 0.5 + 0.5·cos(phase) for a phase in [0, 2π], from the parabolic sine approximation.
    static float fade(float phase);

private:
    float gain_ = 0.0f;
    float risePhase_ = 0.0f;
    float riseIncrement_ = 0.0f;
    float fallPhase_ = 0.0f;
    float fallIncrement_ = 0.0f;
    int length_ = 0;
    int position_ = 0;
    int riseLength_ = 0;
    int holdLength_ = 0;
    int fallLength_ = 0;
    int fallStart_ = 0;
};

}  // namespace kestrane::dsp
