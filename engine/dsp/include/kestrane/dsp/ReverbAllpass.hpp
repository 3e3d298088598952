#pragma once

#include "kestrane/dsp/DenormalFlush.hpp"

namespace kestrane::dsp {

// Feedback delay section that diffuses the comb sum, over a delay line its owner supplies (same
// order of use as the comb). Its output takes the input with weight -1, not -feedback.
class ReverbAllpass {
public:
    void setBuffer(float* line, int length) {
        line_ = line;
        length_ = length;
    }
    void clear();
    void setFeedback(float feedback) { feedback_ = feedback; }

    float process(float x) {
        const float b = flushZeroExponent(line_[position_]);
        line_[position_] = x + b * feedback_;
        if (++position_ >= length_)
            position_ = 0;
        return b - x;
    }

private:
    float feedback_ = 0.0f;
    float* line_ = nullptr;
    int length_ = 0;
    int position_ = 0;
};

}  // namespace kestrane::dsp
