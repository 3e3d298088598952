/*
 * Evaluates numbered curves between two values, with a cheap logarithm for some of them.
 * getCoefficient prepares the factor that getValue expects for types 2 and 5, so both calls need
 * the same type.
 */
#include "kestrane/dsp/VCurveHelper.hpp"

#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::dsp {

namespace {

// p + (q - p) * g as (p - p * g) + q * g, so that g = 0 and g = 1 give p and q exactly.
float interpolate(float p, float q, float g) { return std::fma(q, g, std::fma(-p, g, p)); }

}  // namespace

float fastLog2(float v) {
    int exponent = 0;
    // Splits v into m in [0.5, 1) and a power of two; the cubic in m approximates the logarithm's
    // remaining part. Zero gives the finite value -c0, not minus infinity.
    const float m = std::frexp(v, &exponent);
    const float c3 = std::bit_cast<float>(0x3F9DA1A8u);
    const float c2 = std::bit_cast<float>(0x4083CAF5u);
    const float c1 = std::bit_cast<float>(0x40C0B3FBu);
    const float c0 = std::bit_cast<float>(0x404892E0u);
    return static_cast<float>(exponent) + m * (m * (m * c3 - c2) + c1) - c0;
}

float VCurveHelper::getValue(std::int32_t type, float from, float to, float x, float length, float coefficient,
                             float previous) const {
    switch (type) {
        case 1: return std::fabs(to - from) / length * x;
        // Recursive: each step keeps the share coefficient of the distance between previous and
        // to, and from plays no part.
        case 2: return interpolate(to, previous, coefficient);
        case 3:
            if (x == 0.0f) {
                return from;
            }
            return interpolate(from, to, fastLog2(std::fabs(x)) / fastLog2(std::fabs(length)));
        case 4: return interpolate(from, to, std::sqrt((x + 1.0f) * (x + 1.0f) - 1.0f) * (1.0f / length));
        case 5: {
            // An S-curve of two parabolas, with a coefficient of about 2 / length. For length 100
            // and x = 25, e = -25, half = -0.5 and f = 0.125, an eighth of the way; at the middle
            // f is 0.5.
            const float e = x - length * 0.5f;
            const float half = std::fabs(e) * coefficient - 1.0f;
            const float f = 0.5f * half * half;
            return e > 0.0f ? interpolate(to, from, f) : interpolate(from, to, f);
        }
        default: break;
    }
    switch (policy_) {
        case OnUnknownCurve::Throw:
            throw std::runtime_error("VCurveHelper => ERROR no curve for index " + std::to_string(type));
        case OnUnknownCurve::KeepPrevious: return previous;
        case OnUnknownCurve::AnswerOne: return 1.0f;
    }
    throw std::runtime_error("Unknown OnUnknownCurve value " + std::to_string(static_cast<std::int32_t>(policy_)));
}

float VCurveHelper::getCoefficient(std::int32_t type, float duration, float sampleRate) {
    if (type == 2) {
        // After duration * sampleRate + 1 steps, 0.001 of the distance is left. The 1 added keeps
        // a zero duration from dividing by zero.
        return static_cast<float>(std::pow(0.001, 1.0 / (static_cast<double>(duration) * sampleRate + 1.0)));
    }
    if (type == 5) {
        return std::exp2(-fastLog2(std::fabs(duration * sampleRate * 0.5f)) / fastLog2(2.0f));
    }
    return duration;
}

}  // namespace kestrane::dsp
