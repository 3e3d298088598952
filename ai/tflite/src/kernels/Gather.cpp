/*
 * Picks slices of a tensor along one axis by an index tensor. Preparation checks types and shapes
 * and reduces the params shape to three sizes: the product before the axis, the axis itself and
 * the product after it. The kernel it returns copies blocks of bytes with those sizes, so the
 * element type matters only for its width.
 */
#include "Kernels.hpp"

#include "../OpContext.hpp"

#include <cstring>

namespace kestrane::tflite {

namespace {

// The indices are data: each is checked when the operator runs, and one out of range fails the call.
template <typename Index>
class GatherKernel final : public Kernel {
public:
    // Keeps references to the three tensors, so they must outlive the kernel; inner is turned from
    // elements into bytes here.
    GatherKernel(const Tensor& params, const Tensor& indices, const Tensor& out, std::size_t outer, std::size_t axisSize,
                 std::size_t inner)
        : params_(params), indices_(indices), out_(out), outer_(outer), axisSize_(axisSize), innerBytes_(inner * elementSize(params.type)) {}
    bool run() noexcept override {
        const Index* indices = indices_.as<Index>();
        const std::size_t count = indices_.elementCount;
        // All indices are checked before the first copy, so a failed call leaves the output
        // untouched. The negative test comes first because the cast would turn -1 into a huge
        // unsigned value.
        for (std::size_t k = 0; k < count; ++k) {
            if (indices[k] < 0 || static_cast<std::uint64_t>(indices[k]) >= axisSize_) return false;
        }
        std::byte* out = out_.data;
        for (std::size_t o = 0; o < outer_; ++o) {
            const std::byte* block = params_.data + o * axisSize_ * innerBytes_;
            for (std::size_t k = 0; k < count; ++k) {
                std::memcpy(out, block + static_cast<std::size_t>(indices[k]) * innerBytes_, innerBytes_);
                out += innerBytes_;
            }
        }
        return true;
    }

private:
    const Tensor& params_;
    const Tensor& indices_;
    const Tensor& out_;
    std::size_t outer_;
    std::size_t axisSize_;
    std::size_t innerBytes_;
};

}  // namespace

std::unique_ptr<Kernel> prepareGather(OpContext& context) {
    context.expectCounts(2, 2, 1);
    const Tensor& params = context.input(0);
    const Tensor& indices = context.input(1);
    const Tensor& out = context.output(0);
    const auto* options = context.options<fb::GatherOptions>();
    if (options != nullptr && options->batch_dims() != 0) context.fail("uses batch dimensions, which are not supported");
    if (params.shape.empty()) context.fail("gathers from a scalar");
    // For params [2,3,4], axis 1 and indices [5], the output is [2,5,4], with outer 2, axisSize 3
    // and inner 4.
    const std::size_t axis = context.axis(options ? options->axis() : 0, params.shape.size());
    Shape shape(params.shape.begin(), params.shape.begin() + static_cast<std::ptrdiff_t>(axis));
    shape.insert(shape.end(), indices.shape.begin(), indices.shape.end());
    shape.insert(shape.end(), params.shape.begin() + static_cast<std::ptrdiff_t>(axis) + 1, params.shape.end());
    context.expectShape(out, shape, "output");
    context.expectType(out, params.type, "output");
    std::size_t outer = 1;
    std::size_t inner = 1;
    for (std::size_t d = 0; d < axis; ++d) outer *= static_cast<std::size_t>(params.shape[d]);
    for (std::size_t d = axis + 1; d < params.shape.size(); ++d) inner *= static_cast<std::size_t>(params.shape[d]);
    const auto axisSize = static_cast<std::size_t>(params.shape[axis]);
    if (indices.type == ElementType::Int32) return std::make_unique<GatherKernel<std::int32_t>>(params, indices, out, outer, axisSize, inner);
    if (indices.type == ElementType::Int64) return std::make_unique<GatherKernel<std::int64_t>>(params, indices, out, outer, axisSize, inner);
    context.fail("needs INT32 or INT64 indices");
}

}  // namespace kestrane::tflite
