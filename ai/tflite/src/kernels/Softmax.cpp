/*
 * Turns each row along the last dimension into positive shares that add up to about 1, with beta
 * setting how sharply the largest value dominates. prepareSoftmax checks types and shapes once,
 * and the kernel then works through the rows without allocating.
 */
#include "Kernels.hpp"

#include "../OpContext.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::tflite {

namespace {

class SoftmaxKernel final : public Kernel {
public:
    // A scalar has no last dimension and is treated as one row of one value.
    SoftmaxKernel(const Tensor& in, const Tensor& out, float beta)
        : in_(in), out_(out), beta_(beta), depth_(in.shape.empty() ? 1 : static_cast<std::size_t>(in.shape.back())) {}
    bool run() noexcept override {
        // An empty last dimension would make the row count below a division by zero.
        if (depth_ == 0) return true;
        for (std::size_t row = 0; row < in_.elementCount / depth_; ++row) {
            const float* x = in_.as<float>() + row * depth_;
            float* y = out_.as<float>() + row * depth_;
            const float top = *std::max_element(x, x + depth_);
            float sum = 0.0f;
            // Subtracting the row's maximum leaves the shares unchanged but keeps exp in range:
            // inputs of 1000 and 999 with beta 1 become exp(0) and exp(-1) instead of overflowing.
            // The maximum itself contributes 1, so for ordinary inputs the sum cannot be zero.
            for (std::size_t i = 0; i < depth_; ++i) sum += y[i] = std::exp(beta_ * (x[i] - top));
            for (std::size_t i = 0; i < depth_; ++i) y[i] /= sum;
        }
        return true;
    }

private:
    const Tensor& in_;
    const Tensor& out_;
    float beta_;
    std::size_t depth_;
};

}  // namespace

std::unique_ptr<Kernel> prepareSoftmax(OpContext& context) {
    context.expectCounts(1, 1, 1);
    const Tensor& in = context.input(0);
    context.expectFloat(in, "input");
    context.expectFloat(context.output(0), "output");
    context.expectShape(context.output(0), in.shape, "output");
    // Absent options would mean beta 0, a flat output no converter writes: taken as a broken file.
    return std::make_unique<SoftmaxKernel>(in, context.output(0), context.requiredOptions<fb::SoftmaxOptions>().beta());
}

}  // namespace kestrane::tflite
