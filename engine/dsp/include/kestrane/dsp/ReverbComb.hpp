#pragma once

#include "kestrane/dsp/DenormalFlush.hpp"

namespace kestrane::dsp {

// Feedback comb with a one-pole low-pass in its feedback path, over a delay line its owner supplies.
// The owner gives it a line of at least one sample while the position is 0, sets feedback and
// damping, and clears the line before the first step.
class ReverbComb {
public:
    void setBuffer(float* line, int length) {
        line_ = line;
        length_ = length;
    }
    // Silences the line; the filter memory keeps decaying into it over the next steps.
    void clear();
    void setDamp(float damping) {
        damping_ = damping;
        dampingComplement_ = 1.0f - damping;
    }
    void setFeedback(float feedback) { feedback_ = feedback; }

    // One step; returns the delayed sample itself, not the filtered one.
    float process(float x) {
        const float y = flushZeroExponent(line_[position_]);
        filterState_ = flushZeroExponent(y * dampingComplement_ + filterState_ * damping_);
        line_[position_] = x + filterState_ * feedback_;
        if (++position_ >= length_)
            position_ = 0;
        return y;
    }

private:
    float feedback_ = 0.0f;
    float filterState_ = 0.0f;
    float damping_ = 0.0f;
    float dampingComplement_ = 1.0f;
    float* line_ = nullptr;
    int length_ = 0;
    int position_ = 0;
};

}  // namespace kestrane::dsp
