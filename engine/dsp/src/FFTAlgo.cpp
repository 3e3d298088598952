#include "kestrane/dsp/FFTAlgo.hpp"

#include "FftwPlans.hpp"
#include "kestrane/dsp/FftLengths.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::core {

FFTAlgo::FFTAlgo() : workspace_("real", isAcceptedRealFftLength, realFftPlans) { prepare(constructionLength); }

FFTAlgo::~FFTAlgo() = default;

void FFTAlgo::prepare(int length) {
    workspace_.prepare(length);
    consumedSpectrum_.reserve(static_cast<std::size_t>(length / 2 + 1));
}

std::span<float> FFTAlgo::init(int length) {
    prepare(length);
    return workspace_.init(length);
}

float* FFTAlgo::forward(std::span<const float> frame) {
    float* const input = workspace_.loadInput(frame);
    fftwf_execute_dft_r2c(workspace_.plans().forward, input, reinterpret_cast<fftwf_complex*>(workspace_.spectrum()));
    float* const spectrum = workspace_.spectrumFloats();
    spectrum[1] = 0.0f;
    spectrum[workspace_.length() + 1] = 0.0f;
    return spectrum;
}

float* FFTAlgo::inverse(float* spectrum) {
    const int length = workspace_.length();
    float* const own = workspace_.spectrumFloats();
    if (spectrum != nullptr && spectrum != own) {
        std::copy_n(spectrum, length + 2, own);
    }
    // Bin 0 and bin N/2 of a real signal are real: whatever sits in their imaginary slots is not signal.
    own[1] = 0.0f;
    own[length + 1] = 0.0f;
    const std::size_t bins = static_cast<std::size_t>(length / 2 + 1);
    std::copy_n(workspace_.spectrum(), bins, consumedSpectrum_.data());
    fftwf_execute_dft_c2r(workspace_.plans().backward, asFftw(consumedSpectrum_.data()), workspace_.output());
    own[1] = own[length];
    own[length] = 0.0f;
    return workspace_.output();
}

std::size_t FFTAlgo::getMagnitudes(std::vector<float>& magnitudes) const {
    const std::span<const std::complex<float>> bins = workspace_.spectrum();
    magnitudes.resize(bins.size());
    std::transform(bins.begin(), bins.end(), magnitudes.begin(), [](const std::complex<float>& bin) {
        return std::sqrt(bin.real() * bin.real() + bin.imag() * bin.imag());
    });
    return magnitudes.size();
}

}  // namespace kestrane::core
