#include "kestrane/dsp/GrainEnvelope.hpp"

#include <algorithm>
#include <numbers>

namespace kestrane::dsp {

namespace {

float phaseIncrement(int stretch) { return stretch > 0 ? static_cast<float>(std::numbers::pi / stretch) : 0.0f; }

}  // namespace

float GrainEnvelope::fade(float phase) {
    const float e = phase <= 1.5707964f ? phase + 1.5707964f : phase - 4.712389f;
    const float sine = e >= 0.0f ? e * (1.2732395f - 0.40528473f * e) : e * (1.2732395f + 0.40528473f * e);
    return 0.5f + 0.5f * sine;
}

void GrainEnvelope::start(float gain, int length, float shape, float sustain, float skew) {
    holdLength_ = static_cast<int>((0.9f * sustain + 0.05f) * shape * static_cast<float>(length));
    riseLength_ = static_cast<int>(((0.9f * skew - 0.45f) * shape + 0.5f) * static_cast<float>(length - holdLength_));
    fallLength_ = length - holdLength_ - riseLength_;
    riseIncrement_ = phaseIncrement(riseLength_);
    fallIncrement_ = phaseIncrement(fallLength_);
    risePhase_ = std::numbers::pi_v<float>;
    fallPhase_ = 0.0f;
    length_ = length;
    position_ = 0;
    fallStart_ = riseLength_ + holdLength_;
    gain_ = gain;
}

void GrainEnvelope::apply(float* samples, int count) {
    const int end = position_ + count;
    int p = position_;
    for (; p < std::min(end, riseLength_); ++p, ++samples) {
        *samples *= gain_ * fade(risePhase_);
        risePhase_ += riseIncrement_;
    }
    for (; p < std::min(end, fallStart_); ++p, ++samples)
        *samples *= gain_;
    for (; p < end; ++p, ++samples) {
        *samples *= gain_ * fade(fallPhase_);
        fallPhase_ += fallIncrement_;
    }
    position_ = end;
}

}  // namespace kestrane::dsp
