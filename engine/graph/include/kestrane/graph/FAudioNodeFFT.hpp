#pragma once

#include "kestrane/graph/FAudioNode.hpp"

#include <cstddef>

namespace kestrane::core::nodes {

// Base of the spectral effect nodes. They do not see samples but the spectrum of one analysis frame,
// which a spectral container hands them; given samples as a plain node they pass them through (stereo is
// downmixed by the base rule).
class FAudioNodeFFT : public FAudioNode {
public:
    using FAudioNode::FAudioNode;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // 0, with -1 stored in the status when one is given: a spectral node has no output values.
    float getOutputValue(int id, int* status) override;

    // Changes one analysis frame in place. The spectrum holds interleaved real and imaginary parts (bin k
    // at floats 2k and 2k + 1): bins 0 to fftSize/2 of a real transform (bin 0 and bin fftSize/2 with
    // imaginary part 0), or all fftSize bins of a complex transform when fullSpectrum is true.
    // blockFrames is the frame count of the container's current block; the hop is fftSize / overlap.
    virtual void processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize, int overlap,
                                 bool fullSpectrum) noexcept;
};

}  // namespace kestrane::core::nodes
