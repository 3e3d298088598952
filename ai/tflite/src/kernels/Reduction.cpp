// MEAN and SUM over constant axes, summed in double precision.
#include "BoxCopy.hpp"
#include "Kernels.hpp"

#include "../OpContext.hpp"

namespace kestrane::tflite {

namespace {

// The input-to-output map is worked out once in prepareReduction, so a run is one pass that adds
// each input element to its total and one that scales the totals. Neither pass allocates.
class ReductionKernel final : public Kernel {
public:
    // Needs one target entry per input element, each below out.elementCount, because run uses the
    // entries directly as indices into sums_.
    ReductionKernel(const Tensor& in, const Tensor& out, std::vector<std::size_t> target, double scale)
        : in_(in), out_(out), target_(std::move(target)), sums_(out.elementCount), scale_(scale) {}
    bool run() noexcept override {
        // The totals outlive the call, so without this a second run would add onto the first one's
        // result.
        std::fill(sums_.begin(), sums_.end(), 0.0);
        const float* x = in_.as<float>();
        for (std::size_t i = 0; i < in_.elementCount; ++i) sums_[target_[i]] += x[i];
        float* y = out_.as<float>();
        for (std::size_t k = 0; k < sums_.size(); ++k) y[k] = static_cast<float>(sums_[k] * scale_);
        return true;
    }

private:
    const Tensor& in_;
    const Tensor& out_;
    std::vector<std::size_t> target_;  // output element of every input element
    std::vector<double> sums_;
    double scale_;
};

}  // namespace

std::unique_ptr<Kernel> prepareReduction(OpContext& context) {
    context.expectCounts(2, 2, 1);
    const Tensor& in = context.input(0);
    const Tensor& out = context.output(0);
    context.expectFloat(in, "input");
    context.expectFloat(out, "output");
    const auto* options = context.options<fb::ReducerOptions>();
    const bool keepDims = options != nullptr && options->keep_dims();
    std::vector<bool> reduced(in.shape.size(), false);
    // Flags rather than a list, so an axis named twice still multiplies count only once.
    for (const auto value : context.constantIntegers(1, "axes")) reduced[context.axis(value, in.shape.size())] = true;
    Shape shape;
    Shape kept;
    std::size_t count = 1;
    for (std::size_t d = 0; d < in.shape.size(); ++d) {
        if (reduced[d]) count *= static_cast<std::size_t>(in.shape[d]);
        if (!reduced[d] || keepDims) shape.push_back(reduced[d] ? 1 : in.shape[d]);
        // Unlike shape, kept has the input's rank whatever keepDims says, so its strides can be
        // indexed by input dimension.
        kept.push_back(reduced[d] ? 1 : in.shape[d]);
    }
    context.expectShape(out, shape, "output");
    const auto keptStrides = rowMajorStrides(kept);
    std::vector<std::size_t> target(in.elementCount);
    std::vector<std::size_t> index(in.shape.size(), 0);
    for (std::size_t i = 0; i < in.elementCount; ++i) {
        std::size_t t = 0;
        // For a 2x3 input reduced over axis 0, kept is {1,3} with strides {3,1}; element 4 has
        // index {1,1} and lands in output 1.
        for (std::size_t d = 0; d < index.size(); ++d) t += reduced[d] ? 0 : index[d] * static_cast<std::size_t>(keptStrides[d]);
        target[i] = t;
        // Steps the index in row-major order, the last dimension fastest: in a 2x3 input {0,2}
        // carries over to {1,0}.
        for (std::size_t d = index.size(); d-- > 0;) {
            if (++index[d] < static_cast<std::size_t>(in.shape[d])) break;
            index[d] = 0;
        }
    }
    // count is the number of inputs behind one output, 3 when a 2x3 input is reduced over axis 1,
    // giving a scale of 1/3. It is 0 when a reduced dimension is empty, which must not become a
    // divisor.
    const double scale = context.code() == 40 && count > 0 ? 1.0 / static_cast<double>(count) : 1.0;
    return std::make_unique<ReductionKernel>(in, out, std::move(target), scale);
}

}  // namespace kestrane::tflite
