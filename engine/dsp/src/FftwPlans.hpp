#pragma once

#include <fftw3.h>

#include <complex>

namespace kestrane::core {

struct RealFftPlans {
    fftwf_plan forward;   // r2c: length floats -> length/2 + 1 bins
    fftwf_plan backward;  // c2r that may overwrite its spectrum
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

// std::complex<float> is laid out as FFTW's float pair, as the standard guarantees.
inline fftwf_complex* asFftw(std::complex<float>* values) { return reinterpret_cast<fftwf_complex*>(values); }

}  // namespace kestrane::core
