#pragma once

#include <memory>
#include <span>

namespace kestrane::signal {

// Reads a sampled signal at fractional positions through a polyphase FIR table (taps × sub-phases, plus one
// row that continues the last sub-phase), interpolating linearly between adjacent sub-phases. The input must
// hold x[n .. n + taps - 1] for every integer position n reached.
class PolyphaseInterpolator {
public:
    PolyphaseInterpolator() = default;
    PolyphaseInterpolator(const PolyphaseInterpolator&) = delete;
    PolyphaseInterpolator& operator=(const PolyphaseInterpolator&) = delete;
    PolyphaseInterpolator(PolyphaseInterpolator&&) = default;
    PolyphaseInterpolator& operator=(PolyphaseInterpolator&&) = default;

    // `prototype` points at h[0] of taps·phases coefficients and must also hold h[-1]. Reversed order is the
    // form the library uses (and the only one built). A gain of exactly 0 means `phases`.
    void setTable(const double* prototype, int taps, int phases, bool reversed, double gain);

    // The shared prototype: 16 taps × 16 sub-phases, reversed, gain 16 (every row sums to 1).
    void useBuiltInTable();

    void interpolate(const float* input, double start, double step, float* output, int count) const;
    // The same with the position stepped in 32.32 fixed point; requires 16 sub-phases.
    void interpolateFixed(const float* input, double start, double step, float* output, int count) const;

    int taps() const { return taps_; }
    int phases() const { return phases_; }
    std::span<const float> row(int index) const {
        return {table_.get() + index * taps_, static_cast<std::size_t>(taps_)};
    }

    // h[-1] .. h[255] of the built-in prototype.
    static std::span<const double, 257> builtInPrototype();

private:
    float blend(const float* input, int rowIndex, float fraction) const;

    int taps_ = 0;
    int phases_ = 0;
    std::unique_ptr<float[]> table_;
};

}  // namespace kestrane::signal
