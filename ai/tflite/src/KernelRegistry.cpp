#include "Kernel.hpp"

#include "kernels/Kernels.hpp"

#include <algorithm>
#include <array>

namespace kestrane::tflite {

namespace {

// Operator code, the highest version whose float form the kernel runs, and its preparation.
constexpr std::array<KernelEntry, 43> kKernels{{
    {0, 5, prepareBinary},            // ADD
    {2, 4, prepareConcatenation},     // CONCATENATION
    {3, 6, prepareConv2d},            // CONV_2D
    {4, 7, prepareDepthwiseConv2d},   // DEPTHWISE_CONV_2D
    {6, 6, prepareDequantize},        // DEQUANTIZE
    {9, 12, prepareFullyConnected},   // FULLY_CONNECTED
    {14, 3, prepareUnary},            // LOGISTIC
    {16, 4, prepareLstm},             // LSTM
    {18, 7, prepareBinary},           // MUL
    {19, 3, prepareUnary},            // RELU
    {20, 2, prepareUnary},            // RELU_N1_TO_1
    {21, 3, prepareUnary},            // RELU6
    {22, 2, prepareReshape},          // RESHAPE
    {25, 3, prepareSoftmax},          // SOFTMAX
    {28, 3, prepareUnary},            // TANH
    {34, 4, preparePad},              // PAD
    {36, 6, prepareGather},           // GATHER
    {39, 6, prepareTranspose},        // TRANSPOSE
    {40, 3, prepareReduction},        // MEAN
    {41, 5, prepareBinary},           // SUB
    {42, 2, prepareBinary},           // DIV
    {43, 2, prepareSqueeze},          // SQUEEZE
    {44, 4, prepareLstm},             // UNIDIRECTIONAL_SEQUENCE_LSTM
    {45, 8, prepareStridedSlice},     // STRIDED_SLICE
    {47, 2, prepareUnary},            // EXP
    {49, 4, prepareSplit},            // SPLIT
    {53, 6, prepareCast},             // CAST
    {55, 4, prepareBinary},           // MAXIMUM
    {57, 4, prepareBinary},           // MINIMUM
    {59, 2, prepareUnary},            // NEG
    {65, 6, prepareSlice},            // SLICE
    {67, 4, prepareTransposeConv},    // TRANSPOSE_CONV
    {70, 1, prepareExpandDims},       // EXPAND_DIMS
    {73, 2, prepareUnary},            // LOG
    {74, 2, prepareReduction},        // SUM
    {75, 2, prepareUnary},            // SQRT
    {76, 2, prepareUnary},            // RSQRT
    {83, 4, preparePack},             // PACK
    {88, 4, prepareUnpack},           // UNPACK
    {98, 2, prepareUnary},            // LEAKY_RELU
    {99, 2, prepareBinary},           // SQUARED_DIFFERENCE
    {101, 5, prepareUnary},           // ABS
    {102, 2, prepareSplitV},          // SPLIT_V
}};

}  // namespace

const KernelEntry* findKernel(int code) {
    const auto found = std::find_if(kKernels.begin(), kKernels.end(), [code](const KernelEntry& e) { return e.code == code; });
    return found == kKernels.end() ? nullptr : &*found;
}

}  // namespace kestrane::tflite
