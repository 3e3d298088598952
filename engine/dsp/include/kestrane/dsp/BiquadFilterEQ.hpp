#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kestrane::dsp {

// One section of the parametric equaliser: first- or second-order low/high-pass or a peaking bell,
// designed by the bilinear transform. Settings are stored by the setters and take effect at update();
// the owner filters with a copy of the coefficients, one sample at a time.
class BiquadFilterEQ {
public:
    enum Type : std::int32_t {
        FirstOrderLowPass = 0,
        SecondOrderLowPass = 1,
        FirstOrderHighPass = 2,
        SecondOrderHighPass = 3,
        PeakingBell = 4,
    };

    BiquadFilterEQ(float sampleRate, std::int32_t type);

    void setFrequency(float hz) { frequency_ = hz; }
    void setQ(float q) { q_ = q; }
    void setGain(float db) { gainDb_ = db; }
    void setRole(std::int32_t role) { role_ = role; }
    std::int32_t role() const { return role_; }

    // Clamps q to [0.1, 10], the frequency to 20 Hz .. highestFrequency(rate) and the gain to at least
    // -24 dB, then designs. The filter memory is kept.
    void update();

    // 20 kHz, or 45 % of the rate where that is lower: a design at or above Nyquist would be unstable or
    // fold back to a much lower frequency.
    static constexpr float highestFrequency(float sampleRate) {
        return sampleRate * 0.45f < 20000.0f ? sampleRate * 0.45f : 20000.0f;
    }

    // Three values for the first-order types (b0, b1, a1), five for the others.
    std::vector<float> getCoefficients() const;
    // The same values without a copy, for owners that refresh their copy on the audio thread.
    std::span<const float> coefficients() const;
    // Accepts 5 values, or 3 for the first-order layout; any other count changes nothing and is logged.
    void setCoefficients(const float* values, int n);

    float process(const float* coefficients, int n, float x) { return filter(left_, coefficients, n, x); }
    std::pair<float, float> processStereo(const float* coefficients, int n, float xLeft, float xRight) {
        return {filter(left_, coefficients, n, xLeft), filter(right_, coefficients, n, xRight)};
    }

private:
    struct State {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    static float filter(State& s, const float* c, int n, float x);

    float coefficients_[5] = {};
    State left_;
    float sampleRate_;
    State right_;
    float frequency_ = 0.0f;
    float q_ = 0.7071f;
    float gainDb_ = 0.0f;
    std::int32_t type_;
    std::int32_t role_ = 0;
};

}  // namespace kestrane::dsp
