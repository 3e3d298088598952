#pragma once

#include <fftw3.h>

namespace kestrane::core {

struct RealFftPlans {
    fftwf_plan forward;   // r2c: length floats -> length/2 + 1 bins
    fftwf_plan backward;  // c2r that leaves its spectrum untouched
};

struct ComplexFftPlans {
    fftwf_plan forward;
    fftwf_plan backward;
};

// The plans of one length, made at most once per process under the planner lock and kept until the
// process ends, so every wrapper of that length shares them. They were made on 64-byte aligned, out of
// place arrays and may be executed on any other arrays of that kind. Throws std::runtime_error when FFTW
// cannot plan the length.
const RealFftPlans& realFftPlans(int length);
const ComplexFftPlans& complexFftPlans(int length);

}  // namespace kestrane::core
