#pragma once

namespace kestrane::dsp {

// One analysis frame as a spectral container hands it over: interleaved real and imaginary parts, bin k
// at floats 2k and 2k + 1; bins 0 to fftSize/2 of a real transform, or all fftSize bins when
// fullSpectrum is set.
struct SpectralFrame {
    float* spectrum;
    int fftSize;
    int overlap;
    bool fullSpectrum;
};

}  // namespace kestrane::dsp
