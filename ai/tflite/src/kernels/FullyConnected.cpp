/*
 * Multiplies rows of the input by a weight matrix, then adds an optional bias and applies the
 * fused activation. prepareFullyConnected checks types and shapes and works out how the input
 * splits into rows; the kernel it returns then repeats the same three steps for each row. The
 * input's own rank matters only for the shape of the output, since the data is read as one flat
 * run of rows.
 */
#include "Kernels.hpp"
#include "WeightRows.hpp"

#include "../OpContext.hpp"

namespace kestrane::tflite {

namespace {

class FullyConnectedKernel final : public Kernel {
public:
    FullyConnectedKernel(const Tensor& in, const Tensor& weights, const Tensor* bias, const Tensor& out,
                         Activation activation)
        : in_(in),
          bias_(bias),
          out_(out),
          activation_(activation),
          units_(static_cast<std::size_t>(weights.shape[0])),
          depth_(static_cast<std::size_t>(weights.shape[1])),
          weights_(weights, static_cast<int>(units_), static_cast<int>(depth_)) {}

    bool run() noexcept override {
        // For example, 48 elements with a depth of 8 make 6 rows, whatever axes they came from.
        const std::size_t rows = depth_ == 0 ? 0 : in_.elementCount / depth_;
        const float* bias = bias_ ? bias_->as<float>() : nullptr;
        for (std::size_t r = 0; r < rows; ++r) {
            float* y = out_.as<float>() + r * units_;
            // Fills y from scratch, as nothing clears it before; bias and activation then work on
            // it in place, in that order.
            weights_.multiply(in_.as<float>() + r * depth_, y);
            if (bias != nullptr) {
                for (std::size_t u = 0; u < units_; ++u)
                    y[u] += bias[u];
            }
            activation_.applyInPlace(y, units_);
        }
        return true;
    }

private:
    const Tensor& in_;
    const Tensor* bias_;
    const Tensor& out_;
    Activation activation_;
    std::size_t units_;
    std::size_t depth_;
    // Must stay declared after units_ and depth_, which its initializer reads.
    WeightRows weights_;
};

}  // namespace

std::unique_ptr<Kernel> prepareFullyConnected(OpContext& context) {
    context.expectCounts(2, 3, 1);
    const Tensor& in = context.input(0);
    const Tensor& weights = context.input(1);
    const Tensor* bias = context.optionalInput(2);
    const Tensor& out = context.output(0);
    const auto* options = context.options<fb::FullyConnectedOptions>();
    if (options != nullptr && options->weights_format() != 0) context.fail("uses shuffled weights, which are not supported");
    context.expectFloat(in, "input");
    context.expectFloat(weights, "weights");
    context.expectFloat(out, "output");
    if (weights.shape.size() != 2) context.fail("needs weights of rank 2");
    const auto units = weights.shape[0];
    const auto depth = weights.shape[1];
    // The zero test comes first because the remainder and the divisions further down use depth as
    // divisor.
    if (depth == 0 || in.elementCount % static_cast<std::size_t>(depth) != 0)
        context.fail("has an input of " + std::to_string(in.elementCount) + " elements for rows of " + std::to_string(depth));
    if (bias != nullptr) {
        context.expectFloat(*bias, "bias");
        context.expectShape(*bias, {units}, "bias");
    }
    Shape shape;
    if (options != nullptr && options->keep_num_dims()) {
        // The empty test guards back(), which needs at least one axis.
        if (in.shape.empty() || in.shape.back() != depth) context.fail("keeps dimensions of an input whose last axis is not the row size");
        shape = in.shape;
        shape.back() = units;
    } else {
        // With weights {16, 8}, an input {2, 3, 8} gives {6, 16} here, while keeping dimensions
        // gives {2, 3, 16}. Both hold the same elements in the same order, so the kernel need not
        // know which was chosen.
        shape = {static_cast<std::int32_t>(in.elementCount / static_cast<std::size_t>(depth)), units};
    }
    context.expectShape(out, shape, "output");
    const Activation activation = context.activation(options ? options->fused_activation_function() : fb::ActivationFunctionType_NONE);
    return std::make_unique<FullyConnectedKernel>(in, weights, bias, out, activation);
}

}  // namespace kestrane::tflite
