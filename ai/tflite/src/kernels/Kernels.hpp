/*
 * Declares the prepare functions that turn an operator's context into a runnable kernel. They
 * share one signature.
 */
#pragma once

#include "../Kernel.hpp"

namespace kestrane::tflite {

// One preparation per operator family; each checks its operands and returns the bound kernel.
std::unique_ptr<Kernel> prepareUnary(OpContext& context);
std::unique_ptr<Kernel> prepareBinary(OpContext& context);
std::unique_ptr<Kernel> prepareSoftmax(OpContext& context);
std::unique_ptr<Kernel> prepareCast(OpContext& context);
std::unique_ptr<Kernel> prepareDequantize(OpContext& context);
std::unique_ptr<Kernel> prepareFullyConnected(OpContext& context);
std::unique_ptr<Kernel> prepareConv2d(OpContext& context);
std::unique_ptr<Kernel> prepareDepthwiseConv2d(OpContext& context);
std::unique_ptr<Kernel> prepareTransposeConv(OpContext& context);
// Works out the target shape at preparation; the kernel then copies the elements in their existing
// order.
std::unique_ptr<Kernel> prepareReshape(OpContext& context);
std::unique_ptr<Kernel> prepareSqueeze(OpContext& context);
std::unique_ptr<Kernel> prepareExpandDims(OpContext& context);
std::unique_ptr<Kernel> prepareTranspose(OpContext& context);
std::unique_ptr<Kernel> prepareConcatenation(OpContext& context);
std::unique_ptr<Kernel> preparePack(OpContext& context);
std::unique_ptr<Kernel> prepareUnpack(OpContext& context);
std::unique_ptr<Kernel> prepareSplit(OpContext& context);
std::unique_ptr<Kernel> prepareSplitV(OpContext& context);
std::unique_ptr<Kernel> prepareSlice(OpContext& context);
std::unique_ptr<Kernel> prepareStridedSlice(OpContext& context);
std::unique_ptr<Kernel> preparePad(OpContext& context);
// The index values are not read at preparation, so a bad one shows up as a false result from run.
std::unique_ptr<Kernel> prepareGather(OpContext& context);
std::unique_ptr<Kernel> prepareReduction(OpContext& context);
// Serves both the single-step and the sequence operator, told apart by the context's operator
// code. The kernel writes its state tensors on each run, so the order of runs matters.
std::unique_ptr<Kernel> prepareLstm(OpContext& context);

}  // namespace kestrane::tflite
