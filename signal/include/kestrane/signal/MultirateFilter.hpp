#pragma once

#include "kestrane/signal/NamespaceTraits.hpp"

#include <memory>
#include <span>
#include <vector>

namespace kestrane::signal {

// Lowers the sample rate by a whole factor (2, 4, 8 or 16) with a linear-phase low-pass chosen by input rate
// and factor, evaluated once per `factor` input samples. Samples gathered short of a full group carry over
// to the next call, so blocks of any length may be pushed. No reset: a new set-up makes a new filter.
template <class Traits>
class BasicMultirateFilter {
public:
    // The filter for this rate (its integer part) and factor; null when none exists (a factor below 1, or a
    // pair outside the table). Factor 1 passes samples through. Allocates: create it at set-up.
    static std::unique_ptr<BasicMultirateFilter> create(int factor, double inputRate);

    // Consumes `count` samples and writes one output per `factor` consumed; returns the number written
    // (at most count / factor + 1).
    int process(int count, const float* input, float* output);

    int delay() const { return delay_; }
    int groupDelay() const { return groupDelay_; }
    float passbandEdge() const { return passbandEdge_; }
    int factor() const { return factor_; }
    int taps() const { return static_cast<int>(coefficients_.size()); }
    int tapsPerPhase() const { return taps() / factor_; }
    int gathered() const { return gatheredCount_; }
    std::span<const float> coefficients() const { return coefficients_; }

private:
    BasicMultirateFilter(int factor, std::span<const float> coefficients, int delay, int groupDelay,
                         float passbandEdge);

    int delay_;
    int groupDelay_;
    float passbandEdge_;
    int factor_;
    std::vector<float> delayLine_;  // newest sample first
    std::vector<float> coefficients_;
    std::vector<float> gather_;
    int gatheredCount_ = 0;
};

extern template class BasicMultirateFilter<TransRTTraits>;
extern template class BasicMultirateFilter<F0RTTraits>;

namespace LuTransRT {
using CPolyphaseMultiRateProcessing = BasicMultirateFilter<TransRTTraits>;
}
namespace LuF0RT {
using CPolyphaseMultiRateProcessing = BasicMultirateFilter<F0RTTraits>;
}

// The coefficient table of one row of the filter set (null span when none), for tests and benchmarks.
std::span<const float> multirateCoefficients(int factor, double inputRate);

}  // namespace kestrane::signal
