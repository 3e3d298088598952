// Designs the decimating filters and the interpolator's prototype and writes them as src/DesignedFilters.cpp.
// Deterministic: the same program always writes the same file. Run it by hand when a design changes:
//   build/signal/signal_filter_designer > signal/src/DesignedFilters.cpp
//
// Decimators: a linear-phase least-squares low-pass (closed-form normal equations, passband weight 1, a
// stopband weight and both band edges searched by Nelder-Mead) until its measured response matches the row:
// flat (−1 dB) to at least the row's edge, −6 dB at the row's point, −60 dB and below from the row's
// frequency on; then scaled to the row's DC gain.
// Prototype: a Kaiser-windowed sinc of 257 taps for 16-times interpolation, normalised so that the 256 taps
// of the 16 sub-phases sum to 1 (each sub-phase to 1/16).

#include "FilterResponse.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {

using kestrane::signal::design::FilterResponse;
using kestrane::signal::design::measureResponse;

struct Row {
    const char* name;
    int taps;
    double dcGain;
    double flatTo;
    double minus6;
    double stopFrom;
};

constexpr std::array<Row, 7> rows{{
    {"decimator11025By2", 46, 0.985, 0.146, 0.165, 0.224},
    {"decimator11025By4", 58, 0.983, 0.036, 0.052, 0.102},
    {"decimator32000By4", 92, 1.005, 0.072, 0.083, 0.112},
    {"decimator32000By8", 106, 1.016, 0.017, 0.026, 0.052},
    {"decimator48000By4", 110, 0.999, 0.078, 0.088, 0.115},
    {"decimator48000By8", 222, 0.999, 0.039, 0.044, 0.057},
    {"decimator48000By16", 579, 1.040, 0.009, 0.0105, 0.014},
}};

// ∫ cos(mω) dω over [a, b].
double cosineIntegral(double m, double a, double b) {
    if (m == 0.0)
        return b - a;
    return (std::sin(m * b) - std::sin(m * a)) / m;
}

// Solves the symmetric positive definite system by Cholesky decomposition.
std::vector<double> solve(std::vector<double> q, std::vector<double> p, int n) {
    for (int j = 0; j < n; ++j) {
        double diagonal = q[j * n + j];
        for (int k = 0; k < j; ++k)
            diagonal -= q[j * n + k] * q[j * n + k];
        diagonal = std::sqrt(std::max(diagonal, 1e-300));
        q[j * n + j] = diagonal;
        for (int i = j + 1; i < n; ++i) {
            double value = q[i * n + j];
            for (int k = 0; k < j; ++k)
                value -= q[i * n + k] * q[j * n + k];
            q[i * n + j] = value / diagonal;
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k)
            p[i] -= q[i * n + k] * p[k];
        p[i] /= q[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k)
            p[i] -= q[k * n + i] * p[k];
        p[i] /= q[i * n + i];
    }
    return p;
}

// Least-squares linear-phase low-pass: passband [0, fp] toward 1 (weight 1), stopband [fs, 0.5] toward 0.
std::vector<double> leastSquares(int taps, double fp, double fs, double stopWeight) {
    const bool odd = taps % 2 == 1;
    const int count = odd ? (taps + 1) / 2 : taps / 2;
    auto frequencyOf = [&](int i) { return odd ? double(i) : i + 0.5; };
    const double pass = 2.0 * std::numbers::pi * fp;
    const double stop = 2.0 * std::numbers::pi * fs;
    std::vector<double> q(count * count), p(count);
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            const double difference = frequencyOf(i) - frequencyOf(j);
            const double sum = frequencyOf(i) + frequencyOf(j);
            q[i * count + j] =
                0.5 * (cosineIntegral(difference, 0.0, pass) + cosineIntegral(sum, 0.0, pass)) +
                0.5 * stopWeight *
                    (cosineIntegral(difference, stop, std::numbers::pi) + cosineIntegral(sum, stop, std::numbers::pi));
        }
        q[i * count + i] *= 1.0 + 1e-12;
        p[i] = cosineIntegral(frequencyOf(i), 0.0, pass);
    }
    const std::vector<double> a = solve(q, p, count);
    std::vector<double> h(taps);
    const int middle = taps / 2;
    for (int i = 0; i < count; ++i) {
        if (odd) {
            if (i == 0) {
                h[middle] = a[0];
            } else {
                h[middle - i] = h[middle + i] = a[i] / 2.0;
            }
        } else {
            h[middle - 1 - i] = h[middle + i] = a[i] / 2.0;
        }
    }
    return h;
}

double mismatch(const Row& row, const FilterResponse& measured) {
    auto relative = [](double value, double target) { return (value - target) / target; };
    double cost = std::pow(relative(measured.minus6, row.minus6), 2);
    const double flat = relative(measured.flatTo, row.flatTo);
    const double stop = relative(measured.stopFrom, row.stopFrom);
    cost += flat < 0.0 ? 30.0 * flat * flat : 0.1 * flat * flat;
    cost += stop > 0.0 ? 30.0 * stop * stop : 0.1 * stop * stop;
    return cost;
}

struct Design {
    std::vector<double> taps;
    FilterResponse response;
    double cost;
};

Design designFor(const Row& row, const std::array<double, 3>& parameters, double step) {
    const double fp = parameters[0];
    const double fs = std::max(parameters[1], fp + 1e-4);
    std::vector<double> taps = leastSquares(row.taps, fp, fs, std::exp(parameters[2]));
    const FilterResponse response = measureResponse(std::span<const double>(taps), step);
    return {taps, response, mismatch(row, response)};
}

// Nelder-Mead over (passband edge, stopband edge, log stopband weight).
Design search(const Row& row) {
    const double step = std::min(5e-5, row.minus6 / 1000.0);
    std::array<std::array<double, 3>, 4> simplex{{
        {row.flatTo, row.stopFrom * 0.85, std::log(20.0)},
        {row.flatTo * 1.05, row.stopFrom * 0.85, std::log(20.0)},
        {row.flatTo, row.stopFrom * 0.9, std::log(20.0)},
        {row.flatTo, row.stopFrom * 0.85, std::log(200.0)},
    }};
    std::array<double, 4> costs{};
    for (int i = 0; i < 4; ++i)
        costs[i] = designFor(row, simplex[i], step).cost;
    for (int iteration = 0; iteration < 160; ++iteration) {
        std::array<int, 4> order{0, 1, 2, 3};
        std::sort(order.begin(), order.end(), [&](int a, int b) { return costs[a] < costs[b]; });
        const int worst = order[3];
        std::array<double, 3> centroid{};
        for (int i = 0; i < 3; ++i)
            for (int d = 0; d < 3; ++d)
                centroid[d] += simplex[order[i]][d] / 3.0;
        auto along = [&](double factor) {
            std::array<double, 3> point{};
            for (int d = 0; d < 3; ++d)
                point[d] = centroid[d] + factor * (simplex[worst][d] - centroid[d]);
            return point;
        };
        const auto reflected = along(-1.0);
        const double reflectedCost = designFor(row, reflected, step).cost;
        if (reflectedCost < costs[order[0]]) {
            const auto expanded = along(-2.0);
            const double expandedCost = designFor(row, expanded, step).cost;
            simplex[worst] = expandedCost < reflectedCost ? expanded : reflected;
            costs[worst] = std::min(expandedCost, reflectedCost);
        } else if (reflectedCost < costs[order[2]]) {
            simplex[worst] = reflected;
            costs[worst] = reflectedCost;
        } else {
            const auto contracted = along(0.5);
            const double contractedCost = designFor(row, contracted, step).cost;
            if (contractedCost < costs[worst]) {
                simplex[worst] = contracted;
                costs[worst] = contractedCost;
            } else {
                for (int i = 1; i < 4; ++i) {
                    for (int d = 0; d < 3; ++d)
                        simplex[order[i]][d] =
                            simplex[order[0]][d] + 0.5 * (simplex[order[i]][d] - simplex[order[0]][d]);
                    costs[order[i]] = designFor(row, simplex[order[i]], step).cost;
                }
            }
        }
    }
    const int best = static_cast<int>(std::min_element(costs.begin(), costs.end()) - costs.begin());
    Design design = designFor(row, simplex[best], step);
    const double scale = row.dcGain / design.response.dcGain;
    for (double& tap : design.taps)
        tap *= scale;
    design.response = measureResponse(std::span<const double>(design.taps), 1e-5);
    return design;
}

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

// h[-1] .. h[255], centred on h[127].
std::vector<double> interpolatorPrototype() {
    constexpr int length = 257;
    constexpr double centre = 128.0;  // index of h[127] in the array that starts at h[-1]
    constexpr double cutoff = 0.92 / 32.0;
    constexpr double beta = 8.0;
    std::vector<double> h(length);
    for (int i = 0; i < length; ++i) {
        const double n = i - centre;
        const double sinc =
            n == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * n) / (std::numbers::pi * n);
        const double ratio = n / (centre + 1.0);
        h[i] = sinc * besselI0(beta * std::sqrt(1.0 - ratio * ratio)) / besselI0(beta);
    }
    double sum = 0.0;
    for (int i = 1; i < length; ++i)
        sum += h[i];  // h[0] .. h[255]
    for (double& value : h)
        value /= sum;
    return h;
}

void printArray(const char* type, const char* name, const std::vector<double>& values, const char* format) {
    std::printf("const %s %s[%zu] = {\n", type, name, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % 6 == 0)
            std::printf("   ");
        std::printf(format, values[i]);
        std::printf(i + 1 == values.size() ? "\n" : (i % 6 == 5 ? ",\n" : ","));
    }
    std::printf("};\n\n");
}

}  // namespace

int main() {
    std::printf("// Written by tools/FilterDesigner.cpp; do not edit by hand.\n");
    std::printf("#include \"DesignedFilters.hpp\"\n\nnamespace kestrane::signal::designed {\n\n");
    for (const Row& row : rows) {
        const Design design = search(row);
        std::printf(
            "// %d taps: DC gain %.4f, -1 dB at %.5f, -6 dB at %.5f, -60 dB from %.5f (row: %.3f, %.4f, %.4f, %.4f)\n",
            row.taps, design.response.dcGain, design.response.flatTo, design.response.minus6, design.response.stopFrom,
            row.dcGain, row.flatTo, row.minus6, row.stopFrom);
        printArray("float", row.name, design.taps, " %.9gf");
    }
    std::printf("// h[-1] .. h[255] of the 16-times interpolation prototype; the 256 taps from h[0] sum to 1.\n");
    printArray("double", "interpolatorPrototype", interpolatorPrototype(), " %.17g");
    std::printf("}  // namespace kestrane::signal::designed\n");
    return 0;
}
