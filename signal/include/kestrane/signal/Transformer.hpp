#pragma once

#include "kestrane/signal/Envelope.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"

#include <array>
#include <cstdint>

namespace kestrane::signal {

// How a parameter's time argument becomes a position on its envelope.
namespace timeMode {
inline constexpr std::uint8_t staticPosition = 1;  // always position 0
inline constexpr std::uint8_t timed = 2;           // time / duration when the duration is positive
inline constexpr std::uint8_t raw = 3;             // the time is the position
}  // namespace timeMode

// The parameter set of the spectral engine: 77 envelope parameters (indices 0 .. 76) and scalar settings
// (77 .. 134, or 135 in the pitch runtime), all reached through one index space. It only stores values.
template <class Traits>
class BasicTransformer {
public:
    static constexpr int envelopeCount = 77;
    static constexpr int indexCount = Traits::extendedParameterSet ? 136 : 135;

    BasicTransformer();
    BasicTransformer(const BasicTransformer&) = delete;
    BasicTransformer& operator=(const BasicTransformer&) = delete;
    ~BasicTransformer();

    int setDefaults();
    // 0 when stored; 1 for an index without a parameter and for indices 101 and 102 (stored all the same).
    int setParameter(unsigned index, float value, float time);
    // 1 for an index without a parameter.
    float getParameter(unsigned index, float time) const;

    BasicEnvelope<Traits>& envelope(int index) { return envelopes_[index]; }
    const BasicEnvelope<Traits>& envelope(int index) const { return envelopes_[index]; }

    std::uint8_t timeMode() const { return timeMode_; }
    void setTimeMode(std::uint8_t mode) { timeMode_ = mode; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    float sampleRate() const { return sampleRate_; }
    // The rate that frame-rate settings round to whole samples at; set it before them.
    void setSampleRate(float rate) { sampleRate_ = rate; }

private:
    double envelopePosition(unsigned index, float time, bool setting) const;

    std::uint8_t timeMode_ = timeMode::raw;
    double duration_ = 0.0;
    float sampleRate_ = 44100.0f;
    // Scalar values after their setting rule, by index (booleans 0 or 1, integers whole).
    std::array<double, indexCount> scalars_{};
    std::array<BasicEnvelope<Traits>, envelopeCount> envelopes_;
};

extern template class BasicTransformer<TransRTTraits>;
extern template class BasicTransformer<F0RTTraits>;

namespace LuTransRT {
using CTransformer = BasicTransformer<TransRTTraits>;
}
namespace LuF0RT {
using CTransformer = BasicTransformer<F0RTTraits>;
}

}  // namespace kestrane::signal
