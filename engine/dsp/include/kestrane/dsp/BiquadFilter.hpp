#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane::dsp {

// Response codes; any other code is stored but designs nothing.
enum BiquadFilterType : std::int32_t {
    LowPass = 1,
    HighPass = 2,
    BandPass = 3,
    Notch = 4,
    Peaking = 5,
    LowShelf = 6,
    HighShelf = 7,
};

// Second-order IIR section with the classic cookbook responses, double-precision coefficients and
// state for two channels. Filters blocks in place, limiting each output sample to [-1, 1].
class BiquadFilter {
public:
    BiquadFilter(float frequency, float gainDb, float q, std::int32_t type, float sampleRate);

    // Each setter redesigns at once and keeps the filter memory, so a change never clicks.
    void setFrequency(float frequency);
    void setGain(float gainDb);
    void setQ(float q);

    void process(float* samples, std::uint64_t count);
    void processStereo(float* first, float* second, std::uint64_t count);

private:
    struct ChannelState {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    void computeCoefficients();
    float step(ChannelState& state, float input) const;
    void processChannel(ChannelState& state, float* samples, std::uint64_t count) const;

    float frequency_;
    float gain_;
    float q_;
    std::int32_t type_;
    float sampleRate_;
    double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    ChannelState channels_[2];
};

}  // namespace kestrane::dsp
