#pragma once

#include <cstdint>

namespace kestrane::dsp {

// Shapes of fades and envelope segments, by type number:
//   1 linear, 2 exponential approach (one pole, within 0.001 of the target after the fade's length),
//   3 logarithmic, 4 square-root shaped, 5 S-curve (two quadratic halves).
class VCurveHelper {
public:
    // What getValue does for a type outside 1..5.
    enum class OnUnknownCurve : std::int32_t { Throw = 0, KeepPrevious = 1, AnswerOne = 2 };

    explicit VCurveHelper(OnUnknownCurve policy = OnUnknownCurve::Throw) : policy_(policy) {}

    // The curve's value at x of a segment of `length` running from `from` to `to` (x and length in
    // frames). `coefficient` comes from getCoefficient; `previous` is the value at the frame before,
    // which type 2 steps from. Throws std::runtime_error for an unknown type under the Throw policy.
    float getValue(std::int32_t type, float from, float to, float x, float length, float coefficient,
                   float previous) const;

    // The per-frame coefficient of a curve lasting `duration` seconds: the pole of type 2, the slope
    // scale of type 5 (about 2 / frames); other types take the duration itself.
    static float getCoefficient(std::int32_t type, float duration, float sampleRate);

private:
    OnUnknownCurve policy_;
};

// log2(v) from a cubic fit over the mantissa; about 1e-2 from the exact value.
float fastLog2(float v);

}  // namespace kestrane::dsp
