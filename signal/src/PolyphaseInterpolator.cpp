#include "kestrane/signal/PolyphaseInterpolator.hpp"

#include "DesignedFilters.hpp"

#include <cmath>
#include <cstdint>

namespace kestrane::signal {

std::span<const double, 257> PolyphaseInterpolator::builtInPrototype() {
    return std::span<const double, 257>(designed::interpolatorPrototype, 257);
}

void PolyphaseInterpolator::setTable(const double* prototype, int taps, int phases, bool reversed, double gain) {
    (void)reversed;
    if (gain == 0.0)
        gain = phases;
    table_ = std::make_unique<float[]>(static_cast<std::size_t>((phases + 1) * taps));
    taps_ = taps;
    phases_ = phases;
    for (int i = 0; i < taps; ++i) {
        for (int j = 0; j < phases; ++j)
            table_[j * taps + i] = static_cast<float>(gain * prototype[i * phases + (phases - 1 - j)]);
        table_[phases * taps + i] = static_cast<float>(gain * prototype[i * phases - 1]);
    }
}

void PolyphaseInterpolator::useBuiltInTable() { setTable(designed::interpolatorPrototype + 1, 16, 16, true, 16.0); }

float PolyphaseInterpolator::blend(const float* input, int rowIndex, float fraction) const {
    const float* lower = table_.get() + rowIndex * taps_;
    const float* upper = lower + taps_;
    float a = 0.0f;
    float b = 0.0f;
    for (int i = 0; i < taps_; ++i) {
        a = std::fma(input[i], lower[i], a);
        b = std::fma(input[i], upper[i], b);
    }
    return a + fraction * (b - a);
}

void PolyphaseInterpolator::interpolate(const float* input, double start, double step, float* output, int count) const {
    double position = start;
    for (int k = 0; k < count; ++k) {
        const auto whole = static_cast<std::int64_t>(position);
        const double subPhase = (position - double(whole)) * phases_;
        const int rowIndex = static_cast<int>(subPhase);
        output[k] = blend(input + whole, rowIndex, static_cast<float>(subPhase - rowIndex));
        position += step;
    }
}

void PolyphaseInterpolator::interpolateFixed(const float* input, double start, double step, float* output,
                                             int count) const {
    constexpr double unit = 4294967296.0;                 // 2^32
    constexpr float fractionScale = 1.0f / 268435456.0f;  // 2^-28
    auto position = static_cast<std::int64_t>(start * unit);
    const auto increment = static_cast<std::int64_t>(step * unit);
    for (int k = 0; k < count; ++k) {
        const std::int64_t whole = position >> 32;
        const auto fraction = static_cast<std::uint32_t>(position & 0xffffffff);
        output[k] = blend(input + whole, static_cast<int>(fraction >> 28),
                          static_cast<float>(fraction & 0x0fffffff) * fractionScale);
        position += increment;
    }
}

}  // namespace kestrane::signal
