#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrane::benchmarks {

// On a shared machine a few samples wait for a processor far longer than the rest: the median of the
// samples is what the measured path itself costs.
inline double median(std::vector<double> samples) {
    if (samples.empty())
        return 0.0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// The medians of a path's times and its peer's, taken in the same run, in microseconds ("<name>_us",
// "<peer>_us") and as their ratio ("<name>_over_<peer>").
inline void reportAgainstPeer(benchmark::State& state, const std::string& name, std::vector<double> seconds,
                              const std::string& peer, std::vector<double> peerSeconds) {
    const double ours = median(std::move(seconds));
    const double theirs = median(std::move(peerSeconds));
    state.counters[name + "_us"] = ours * 1e6;
    state.counters[peer + "_us"] = theirs * 1e6;
    state.counters[name + "_over_" + peer] = ours / theirs;
}

// The median, fastest and slowest of a path's times in milliseconds ("<name>_median_ms", "<name>_fastest_ms",
// "<name>_slowest_ms"): how far one run may stray from the figure.
inline void reportSpread(benchmark::State& state, const std::string& name, const std::vector<double>& seconds) {
    if (seconds.empty())
        return;
    const auto [fastest, slowest] = std::minmax_element(seconds.begin(), seconds.end());
    state.counters[name + "_median_ms"] = median(seconds) * 1e3;
    state.counters[name + "_fastest_ms"] = *fastest * 1e3;
    state.counters[name + "_slowest_ms"] = *slowest * 1e3;
}

}  // namespace kestrane::benchmarks
