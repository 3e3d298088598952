#pragma once

// Measures what a decimating filter's table row states: its DC gain and, relative to that gain, the
// frequency (a fraction of the input rate) where the response first falls 1 dB and 6 dB below it, and the
// frequency from which it stays at least 60 dB below. Shared by the filter designer and the filter tests.

#include <cmath>
#include <numbers>
#include <span>

namespace kestrane::signal::design {

struct FilterResponse {
    double dcGain = 0.0;
    double flatTo = 0.0;
    double minus6 = 0.0;
    double stopFrom = 0.0;
};

// |H(f)| of a real FIR filter, with cos(nω) and sin(nω) advanced by rotation rather than called per tap.
template <class Coefficient>
double magnitudeAt(std::span<const Coefficient> taps, double frequency) {
    const double angle = 2.0 * std::numbers::pi * frequency;
    const double stepCos = std::cos(angle), stepSin = std::sin(angle);
    double c = 1.0, s = 0.0, re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n) {
        re += double(taps[n]) * c;
        im -= double(taps[n]) * s;
        const double next = c * stepCos - s * stepSin;
        s = s * stepCos + c * stepSin;
        c = next;
    }
    return std::hypot(re, im);
}

template <class Coefficient>
FilterResponse measureResponse(std::span<const Coefficient> taps, double step) {
    FilterResponse response;
    for (const auto tap : taps)
        response.dcGain += double(tap);
    const double reference = std::abs(response.dcGain);
    const double oneDb = reference * std::pow(10.0, -1.0 / 20.0);
    const double sixDb = reference * std::pow(10.0, -6.0 / 20.0);
    const double sixtyDb = reference * 1e-3;
    const int points = static_cast<int>(0.5 / step);
    for (int i = 0; i <= points; ++i) {
        const double magnitude = magnitudeAt(taps, i * step);
        if (response.flatTo == 0.0 && magnitude < oneDb)
            response.flatTo = i * step;
        if (response.minus6 == 0.0 && magnitude < sixDb) {
            response.minus6 = i * step;
            break;
        }
    }
    response.stopFrom = 0.5;
    for (int i = points; i >= 0; --i) {
        if (magnitudeAt(taps, i * step) > sixtyDb)
            break;
        response.stopFrom = i * step;
    }
    return response;
}

}  // namespace kestrane::signal::design
