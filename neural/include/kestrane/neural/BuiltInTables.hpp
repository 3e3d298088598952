#pragma once

#include <vector>

namespace kestrane::ai::layers {

// The end-to-end voice's inverse STFT: a transposed convolution (stride 4, 16 taps) whose kernel is a
// Hann-windowed inverse real DFT of 9 bins, then a division by the overlap of the squared windows.
// Built on first use and read-only after.

// [18 channels][1][16 taps]: channels 0..8 the real part of bin k, 9..17 the imaginary part; the 1/64 it
// carries and the node's gain of 4 make the 1/16 of a 16-point inverse DFT.
const std::vector<std::vector<std::vector<float>>>& istftSynthesisBasis();
// Σ of the squared windows over 193 frames (784 values, hop size 256) and 241 frames (976 values, every
// other hop size).
const std::vector<float>& istftEnvelope784();
const std::vector<float>& istftEnvelope976();

// The configuration-driven voice's last dense layer, 512 features to 97 synthesiser controls, kept
// input-major (row k holds input k's weight for each output). The values that the trained voices were
// built with are not part of the program: these are untrained values from a fixed generator, inside the
// trained layer's bounds, with the checked entries pinned.
const std::vector<std::vector<float>>& lastEncoderDecoderDenseWeights();
const std::vector<float>& lastEncoderDecoderDenseBias();

}  // namespace kestrane::ai::layers
