#pragma once

namespace kestrane::signal {

// The dense layer of the neural pitch estimator, with the input encodings its quantised and categorical
// layers use. Weights hold one row per output: input k of output o is W[o × n + k], n the encoded length.
struct DnnF0DenseOptions {
    int rangeStart = -1;  // with rangeEnd: only inputs rangeStart .. rangeEnd-1 contribute (rows keep length n)
    int rangeEnd = -1;
    bool accumulate = false;  // add the previous output after the bias
    bool oneHotNotImplemented = false;
    int oneHotSize = 0;    // > 0: soft one-hot of that many slots; < 0: hard one-hot of -size slots plus residuals
    int coarseBins = 0;    // > 0: triangles over that many evenly spaced bin centres in [-1, 1]
    int dual8bitMode = 0;  // 1: two one-hot bytes of a 16-bit code; 2: one-hot high byte and a scaled low byte
    int rowOffset = -1;    // >= 0: output o uses row rowOffset + o
};

// Encoded inputs are bounded by per-thread scratch: at most dnnf0EncodedInputs inputs for the dual 8-bit
// and coarse encodings, at most dnnf0CoarseBins bins, at most dnnf0OneHotValues values of a hard one-hot
// encoding. The plain and soft one-hot layers have no limit.
constexpr int dnnf0EncodedInputs = 30;
constexpr int dnnf0CoarseBins = 512;
constexpr int dnnf0OneHotValues = 4096;

// Writes outputCount values; false, with `output` untouched, when the options ask for something the
// layer does not compute (the not-implemented option, an unknown dual 8-bit mode, one coarse bin) or
// beyond the scratch bounds above.
bool dnnf0Dense(const float* input, float* output, const float* weights, const float* biases, int inputCount,
                int outputCount, const DnnF0DenseOptions& options = {});

// In place: negative values times 0.2.
void dnnf0LeakyRelu(float* values, int count);

}  // namespace kestrane::signal
