#include "kestrane/dsp/FFTAlgoComplex.hpp"

#include "FftwPlans.hpp"
#include "kestrane/dsp/FftLengths.hpp"

#include <algorithm>

namespace kestrane::core {

FFTAlgoComplex::FFTAlgoComplex() : workspace_("complex", isAcceptedComplexFftLength, complexFftPlans) {
    prepare(constructionLength);
}

FFTAlgoComplex::~FFTAlgoComplex() = default;

float* FFTAlgoComplex::forward(std::span<const std::complex<float>> input) {
    std::complex<float>* const own = workspace_.loadInput(input);
    fftwf_execute_dft(workspace_.plans().forward, asFftw(own), asFftw(workspace_.spectrum()));
    return workspace_.spectrumFloats();
}

float* FFTAlgoComplex::inverse(float* spectrum) {
    float* const own = workspace_.spectrumFloats();
    if (spectrum != nullptr && spectrum != own) {
        std::copy_n(spectrum, 2 * workspace_.length(), own);
    }
    fftwf_execute_dft(workspace_.plans().backward, asFftw(workspace_.spectrum()), asFftw(workspace_.output()));
    return reinterpret_cast<float*>(workspace_.output());
}

}  // namespace kestrane::core
