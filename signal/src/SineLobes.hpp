#pragma once

#include <array>

namespace kestrane::signal::sineLobes {

constexpr int tableLength = 4096;
constexpr int tableStepsPerBin = 512;

// The main lobe of the 4-term Blackman-Harris (-92 dB) window's transform for a 512-point frame, normalised
// to 1 at its centre, sampled every 1/512 bin from -4 to +4 bins. Built once per process, read-only after.
const std::array<double, tableLength>& blackmanHarrisTable();

// The transform of the type-10 window for 512 points at an offset of `bins` from its centre, normalised to
// 1 there; `scale` above 1 widens it.
double computed(double bins, float scale);

}  // namespace kestrane::signal::sineLobes
