/*
 * Picks a designed low-pass filter by decimation factor and input rate, then applies it as a
 * streaming decimator. `create` and `multirateCoefficients` share the lookup in `findRow`, so both
 * know the same combinations, apart from factor 1, which `create` handles itself. Partly gathered
 * samples and the delay line live in the object between `process` calls, so a signal may be cut
 * into blocks of any size without changing the result.
 */
#include "kestrane/signal/MultirateFilter.hpp"

#include "DesignedFilters.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrane::signal {

namespace {

// Halves the rate, flat to a quarter of the input rate.
constexpr float halfBand12[12] = {0.00681792f, -0.0254786f, 0.0467538f,  -0.0349876f, -0.0749392f, 0.58224f,
                                  0.58224f,    -0.0749392f, -0.0349876f, 0.0467538f,  -0.0254786f, 0.00681792f};
constexpr float passThrough[1] = {1.0f};

// Keyed by `rates` and `factor` together; the delays and the passband edge are handed on to the
// filter and play no part in `process`.
struct FilterRow {
    std::array<int, 3> rates;  // unused places 0
    int factor;
    std::span<const float> coefficients;
    int delay;
    int groupDelay;
    float passbandEdge;
};

const FilterRow filterRows[] = {
    {{11025, 0, 0}, 2, designed::decimator11025By2, 23, 0, 0.0f},
    {{11025, 0, 0}, 4, designed::decimator11025By4, 29, 0, 0.0f},
    {{22050, 24000, 32000}, 2, halfBand12, 6, 0, 0.0f},
    {{22050, 24000, 32000}, 4, designed::decimator32000By4, 46, 0, 0.0f},
    {{22050, 24000, 32000}, 8, designed::decimator32000By8, 53, 0, 0.0f},
    {{44100, 48000, 0}, 2, halfBand12, 6, 0, 0.0f},
    {{44100, 48000, 0}, 4, designed::decimator48000By4, 55, 0, 0.0f},
    {{44100, 48000, 0}, 8, designed::decimator48000By8, 104, 110, 1500.0f},
    {{44100, 48000, 0}, 16, designed::decimator48000By16, 274, 289, 400.0f},
};

// The rate is truncated before an exact match, so 44100.7 finds the 44100 rows while 44099.9 finds
// none.
const FilterRow* findRow(int factor, double inputRate) {
    // The negated form also turns away NaN, and the upper bound keeps the cast to int within
    // range.
    if (!(inputRate >= 0.0 && inputRate < 1e9))
        return nullptr;
    const int rate = static_cast<int>(inputRate);
    for (const FilterRow& row : filterRows) {
        // Without `rate > 0`, a rate of 0 would match the unused places of a row.
        if (row.factor == factor && rate > 0 && std::find(row.rates.begin(), row.rates.end(), rate) != row.rates.end())
            return &row;
    }
    return nullptr;
}

}  // namespace

std::span<const float> multirateCoefficients(int factor, double inputRate) {
    const FilterRow* row = findRow(factor, inputRate);
    return row != nullptr ? row->coefficients : std::span<const float>{};
}

template <class Traits>
std::unique_ptr<BasicMultirateFilter<Traits>> BasicMultirateFilter<Traits>::create(int factor, double inputRate) {
    // Factor 1 takes any input rate, since a single coefficient of 1 passes samples through and
    // needs no row.
    if (factor == 1)
        return std::unique_ptr<BasicMultirateFilter>(new BasicMultirateFilter(1, passThrough, 0, 0, 0.0f));
    const FilterRow* row = findRow(factor, inputRate);
    if (row == nullptr)
        return nullptr;
    return std::unique_ptr<BasicMultirateFilter>(
        new BasicMultirateFilter(factor, row->coefficients, row->delay, row->groupDelay, row->passbandEdge));
}

template <class Traits>
BasicMultirateFilter<Traits>::BasicMultirateFilter(int factor, std::span<const float> coefficients, int delay,
                                                   int groupDelay, float passbandEdge)
    : delay_(delay),
      groupDelay_(groupDelay),
      passbandEdge_(passbandEdge),
      factor_(factor),
      delayLine_(coefficients.size(), 0.0f),
      coefficients_(coefficients.begin(), coefficients.end()),
      gather_(factor, 0.0f) {}

// Returns the number of samples written. With factor 4, three samples pending and `count` 6, it
// writes two and leaves one pending. An output is stored only after the input sample at the same
// or a later index was read, so both pointers may name the same buffer.
template <class Traits>
int BasicMultirateFilter<Traits>::process(int count, const float* input, float* output) {
    const int taps = this->taps();
    int written = 0;
    for (int i = 0; i < count; ++i) {
        gather_[gatheredCount_++] = input[i];
        if (gatheredCount_ < factor_)
            continue;
        gatheredCount_ = 0;
        // The oldest `factor` samples fall off the end; the newest lands at position 0.
        const int kept = std::max(taps - factor_, 0);
        // The ranges overlap, so the copy has to run from the back. With 12 taps and factor 2,
        // positions 0 to 9 move to 2 to 11.
        std::copy_backward(delayLine_.begin(), delayLine_.begin() + kept,
                           delayLine_.begin() + kept + std::min(factor_, taps));
        for (int g = 0; g < factor_ && factor_ - 1 - g < taps; ++g)
            delayLine_[factor_ - 1 - g] = gather_[g];
        float sum = 0.0f;
        for (int j = 0; j < taps; ++j) {
            // A fused step rounds once instead of twice, so the two branches can differ in the
            // last bits.
            if constexpr (Traits::fusedFilterSum) {
                sum = std::fma(coefficients_[j], delayLine_[j], sum);
            } else {
                sum = sum + coefficients_[j] * delayLine_[j];
            }
        }
        output[written++] = sum;
    }
    return written;
}

// The member templates are defined in this source file, so another Traits type needs its own line
// here to link.
template class BasicMultirateFilter<TransRTTraits>;
template class BasicMultirateFilter<F0RTTraits>;

}  // namespace kestrane::signal
