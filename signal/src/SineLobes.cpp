#include "SineLobes.hpp"

#include <cmath>
#include <numbers>

namespace kestrane::signal::sineLobes {

namespace {

// The Dirichlet kernel of a 512-point frame at an offset of x bins.
double dirichlet(double x) {
    const double denominator = std::sin(std::numbers::pi * x / 512.0);
    return denominator == 0.0 ? 512.0 : std::sin(std::numbers::pi * x) / denominator;
}

std::array<double, tableLength> buildTable() {
    std::array<double, tableLength> table{};
    for (int m = 0; m < tableLength; ++m) {
        const double x = static_cast<double>(m) / tableStepsPerBin - 4.0;
        const double sum = 0.35875 * dirichlet(x) + 0.244145 * (dirichlet(x - 1.0) + dirichlet(x + 1.0)) +
                           0.07064 * (dirichlet(x - 2.0) + dirichlet(x + 2.0)) +
                           0.00584 * (dirichlet(x - 3.0) + dirichlet(x + 3.0));
        // Single-precision accuracy, as the table is used.
        table[m] = static_cast<float>(sum / (0.35875 * 512.0));
    }
    return table;
}

// The same kernel with the offset as an angle t = 2π·x/512.
double angularDirichlet(double t) {
    const double denominator = std::sin(t / 2.0);
    return denominator == 0.0 ? 512.0 : std::sin(256.0 * t) / denominator;
}

}  // namespace

const std::array<double, tableLength>& blackmanHarrisTable() {
    static const std::array<double, tableLength> table = buildTable();
    return table;
}

double computed(double bins, float scale) {
    const double y = (scale > 1.0f ? bins / scale : bins) * 2.0 * std::numbers::pi / 512.0;
    const double step1 = 0.012271847f, step2 = 0.024543693f, step3 = 0.03681554f;
    const double sum = 0.47 * angularDirichlet(y) +
                       0.225 * (angularDirichlet(y - step1) + angularDirichlet(y + step1)) -
                       0.005 * (angularDirichlet(y - step2) + angularDirichlet(y + step2)) +
                       0.005 * (angularDirichlet(y - step3) + angularDirichlet(y + step3));
    return sum * 0.004155585106382979;
}

}  // namespace kestrane::signal::sineLobes
