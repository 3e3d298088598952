/*
 * Turns one equaliser band's type, frequency, Q and gain into filter coefficients, and runs the
 * matching difference equation on state that the caller passes in. The constructor only stores
 * rate and type; update() limits the settings and then designs the coefficients from them.
 * coefficients() answers three values for first-order types and five for the others, and that
 * count is what tells filter() which equation to run.
 */
#include "kestrane/dsp/BiquadFilterEQ.hpp"

#include "kestrane/core/EngineLog.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::dsp {

BiquadFilterEQ::BiquadFilterEQ(float sampleRate, std::int32_t type) : sampleRate_(sampleRate), type_(type) {}

void BiquadFilterEQ::update() {
    // Written as a negated comparison so that a Q that is not a number also lands on 0.1; the
    // frequency test below does the same with 20 Hz.
    if (!(q_ > 0.1f))
        q_ = 0.1f;
    else if (q_ >= 10.0f)
        q_ = 10.0f;
    const float highest = highestFrequency(sampleRate_);
    if (!(frequency_ > 20.0f))
        frequency_ = 20.0f;
    else if (frequency_ > highest)
        frequency_ = highest;
    if (gainDb_ <= -24.0f)
        gainDb_ = -24.0f;

    // Prewarped cutoff of the bilinear transform. At a quarter of the sample rate K = tan(pi/4) =
    // 1, so the first-order low-pass becomes 0.5, 0.5, 0, with a gain of (0.5 + 0.5) / (1 + 0) = 1
    // at DC.
    const float K = static_cast<float>(std::tan(std::numbers::pi * frequency_ / sampleRate_));
    const float KK = K * K;
    const float e = K / q_;
    const float f = 1.0f + e + KK;
    switch (type_) {
        case FirstOrderLowPass:
            coefficients_[0] = coefficients_[1] = K / (1.0f + K);
            coefficients_[2] = (K - 1.0f) / (1.0f + K);
            break;
        case FirstOrderHighPass:
            coefficients_[0] = 1.0f / (1.0f + K);
            coefficients_[1] = -1.0f / (1.0f + K);
            coefficients_[2] = (K - 1.0f) / (1.0f + K);
            break;
        case SecondOrderLowPass:
            coefficients_[0] = KK / f;
            coefficients_[1] = 2.0f * coefficients_[0];
            coefficients_[2] = coefficients_[0];
            coefficients_[3] = 2.0f * (KK - 1.0f) / f;
            coefficients_[4] = (1.0f - e + KK) / f;
            break;
        case SecondOrderHighPass:
            coefficients_[0] = 1.0f / f;
            coefficients_[1] = -2.0f / f;
            coefficients_[2] = 1.0f / f;
            coefficients_[3] = 2.0f * (KK - 1.0f) / f;
            coefficients_[4] = (1.0f - e + KK) / f;
            break;
        case PeakingBell: {
            // V is at least 1 for boost and cut alike, because the sign of the gain only picks the
            // branch. The cut swaps numerator and denominator of the boost, so equal and opposite
            // gains cancel. With +6 dB, V is about 1.995, which is the gain reached at the centre.
            const float V = std::pow(10.0f, std::fabs(gainDb_) * 0.05f);
            const double r = 1.0 + static_cast<double>(V / q_) * K + static_cast<double>(KK);
            const double t = 1.0 - static_cast<double>(V / q_) * K + static_cast<double>(KK);
            const float middle = 2.0f * (KK - 1.0f);
            const float lower = 1.0f - e + KK;
            float designed[5];
            if (gainDb_ >= 0.0f) {
                designed[0] = static_cast<float>(r / f);
                designed[1] = designed[3] = middle / f;
                designed[2] = static_cast<float>(t / f);
                designed[4] = lower / f;
            } else {
                designed[0] = static_cast<float>(f / r);
                designed[1] = designed[3] = static_cast<float>(middle / r);
                designed[2] = static_cast<float>(lower / r);
                designed[4] = static_cast<float>(t / r);
            }
            setCoefficients(designed, 5);
            break;
        }
        default: break;
    }
}

std::span<const float> BiquadFilterEQ::coefficients() const {
    const bool firstOrder = type_ == FirstOrderLowPass || type_ == FirstOrderHighPass;
    // First-order designs leave entries 3 and 4 as they were, so the span must stop before them.
    return {coefficients_, firstOrder ? 3u : 5u};
}

std::vector<float> BiquadFilterEQ::getCoefficients() const {
    const std::span<const float> values = coefficients();
    return {values.begin(), values.end()};
}

// A count other than 3 or 5 is logged and changes nothing. The count is not stored: coefficients()
// still goes by the type.
void BiquadFilterEQ::setCoefficients(const float* values, int n) {
    if (n != 5 && n != 3) {
        core::EngineLog::error("BiquadFilterEQ::setCoefficients => Invalid input data error, n = " + std::to_string(n));
        return;
    }
    std::copy(values, values + n, coefficients_);
}

// Direct form I: the feedback coefficients are stored with the denominator's sign, hence the
// negation here. The second-order history must shift before x1 and y1 are overwritten.
float BiquadFilterEQ::filter(State& s, const float* c, int n, float x) {
    float y;
    if (n == 3) {
        y = std::fma(-c[2], s.y1, std::fma(c[1], s.x1, c[0] * x));
    } else {
        y = std::fma(-c[4], s.y2, std::fma(-c[3], s.y1, std::fma(c[2], s.x2, std::fma(c[1], s.x1, c[0] * x))));
        s.x2 = s.x1;
        s.y2 = s.y1;
    }
    s.x1 = x;
    s.y1 = y;
    return y;
}

}  // namespace kestrane::dsp
