/*
 * Supplies the defaults for spectral nodes: a spectrum step that changes nothing, and an output
 * query that answers 0 with status -1.
 */
#include "kestrane/graph/FAudioNodeFFT.hpp"

namespace kestrane::core::nodes {

std::string_view FAudioNodeFFT::getTypeName() const { return "FAudioNodeFFT"; }

std::string_view FAudioNodeFFT::getVersion() const { return "1.0.0"; }

float FAudioNodeFFT::getOutputValue(int, int* status) {
    if (status != nullptr) {
        *status = -1;
    }
    return 0.0f;
}

void FAudioNodeFFT::processSpectrum(float*, std::size_t, int, int, bool) noexcept {}

}  // namespace kestrane::core::nodes
