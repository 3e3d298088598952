// Operators that only move elements: each becomes a list of box copies fixed at preparation.
#include "BoxCopy.hpp"
#include "Kernels.hpp"

#include "../OpContext.hpp"

#include <cstring>
#include <numeric>

namespace kestrane::tflite {

namespace {

// Runs a fixed list of boxes, so everything that can be rejected has been rejected before the
// kernel exists and run has no failing path of its own.
class BoxCopyKernel final : public Kernel {
public:
    BoxCopyKernel(std::vector<BoxCopy> boxes, const Tensor* cleared) : boxes_(std::move(boxes)), cleared_(cleared) {
        for (BoxCopy& box : boxes_)
            box.dropUnitAxes();
    }
    bool run() noexcept override {
        // The clearing has to come before the copies, since it covers the whole tensor and would
        // otherwise wipe what the boxes wrote.
        if (cleared_ != nullptr) std::memset(cleared_->data, 0, cleared_->byteSize());
        for (const BoxCopy& box : boxes_) box.run();
        return true;
    }

private:
    std::vector<BoxCopy> boxes_;
    // Null when the boxes write the whole output; only preparePad passes a tensor here.
    const Tensor* cleared_;
};

// Start position at the first element of every axis; rank 0 gives an empty vector.
std::vector<std::size_t> origin(std::size_t rank) { return std::vector<std::size_t>(rank, 0); }

// Wraps one box as a kernel; by default nothing is cleared.
std::unique_ptr<Kernel> single(BoxCopy box, const Tensor* cleared = nullptr) {
    return std::make_unique<BoxCopyKernel>(std::vector<BoxCopy>{box}, cleared);
}

// The output holds the input's elements in the same order under another shape.
std::unique_ptr<Kernel> sameElements(OpContext& context, const Shape& shape) {
    // Both sides are viewed as one axis of elementCount elements, so differing ranks do not
    // matter: [2,3] to [3,2] is one run of 6 elements.
    const Tensor& in = context.input(0);
    const Tensor& out = context.output(0);
    context.expectShape(out, shape, "output");
    context.expectType(out, in.type, "output");
    const Shape flat{static_cast<std::int32_t>(in.elementCount)};
    return single(makeBox(in, flat, {0}, out, flat, {0}, flat));
}

// Takes the shape by value, so the caller's copy stays as it was. The axis may equal the rank,
// which appends: [2,3] with axis 2 and size 1 gives [2,3,1].
Shape withAxis(Shape shape, std::size_t axis, std::int32_t size) {
    shape.insert(shape.begin() + static_cast<std::ptrdiff_t>(axis), size);
    return shape;
}

// The first tensor sets the type and the second is checked against it.
void expectSameType(OpContext& context, const Tensor& a, const Tensor& b) { context.expectType(b, a.type, "operands"); }

}  // namespace

// Resolves the requested dimensions, including at most one free one, and checks that the element
// count is unchanged before handing over to sameElements.
std::unique_ptr<Kernel> prepareReshape(OpContext& context) {
    context.expectCounts(1, 2, 1);
    const Tensor& in = context.input(0);
    std::vector<std::int64_t> requested;
    // The shape operand wins over the options, and the output's own shape is the last resort. In
    // that last case the shape comparison cannot fail and only the element count is really tested.
    if (context.optionalInput(1) != nullptr) {
        requested = context.constantIntegers(1, "shape");
    } else if (const auto* options = context.options<fb::ReshapeOptions>(); options && options->new_shape()) {
        requested.assign(options->new_shape()->begin(), options->new_shape()->end());
    } else {
        requested.assign(context.output(0).shape.begin(), context.output(0).shape.end());
    }
    Shape shape;
    std::int64_t known = 1;
    int inferred = -1;
    for (std::size_t d = 0; d < requested.size(); ++d) {
        // Only the first -1 is taken as the free dimension; a second one falls through to the
        // range check below and fails as negative.
        if (requested[d] == -1 && inferred < 0) {
            inferred = static_cast<int>(d);
            // Holds the place of the free dimension until the others are known; it is left out of
            // the product.
            shape.push_back(1);
            continue;
        }
        if (requested[d] < 0 || requested[d] > static_cast<std::int64_t>(in.elementCount) + 1)
            context.fail("asks for the dimension " + std::to_string(requested[d]));
        known *= requested[d];
        shape.push_back(static_cast<std::int32_t>(requested[d]));
    }
    if (inferred >= 0) {
        // The zero test must come first, as it guards the remainder and the division. With 12
        // elements and a request of [-1,4], known is 4, the remainder is 0 and the free dimension
        // becomes 3.
        if (known == 0 || static_cast<std::int64_t>(in.elementCount) % known != 0) context.fail("cannot infer its free dimension");
        shape[static_cast<std::size_t>(inferred)] = static_cast<std::int32_t>(static_cast<std::int64_t>(in.elementCount) / known);
    } else if (known != static_cast<std::int64_t>(in.elementCount)) {
        context.fail("changes the element count from " + std::to_string(in.elementCount) + " to " + std::to_string(known));
    }
    return sameElements(context, shape);
}

// Drops either the listed axes or, without a list, all axes of size 1. The data itself is copied
// unchanged by sameElements.
std::unique_ptr<Kernel> prepareSqueeze(OpContext& context) {
    context.expectCounts(1, 1, 1);
    const Tensor& in = context.input(0);
    // One flag per input axis, so naming an axis twice has no further effect and the order of the
    // list does not matter.
    std::vector<bool> removed(in.shape.size(), false);
    const auto* options = context.options<fb::SqueezeOptions>();
    // An empty list counts as no list: [1,3,1] then becomes [3].
    if (options != nullptr && options->squeeze_dims() != nullptr && options->squeeze_dims()->size() != 0) {
        for (const auto value : *options->squeeze_dims()) {
            const std::size_t axis = context.axis(value, in.shape.size());
            // Removing an axis of another size would change the element count, so it is refused
            // here.
            if (in.shape[axis] != 1) context.fail("squeezes axis " + std::to_string(axis) + ", which is not of size 1");
            removed[axis] = true;
        }
    } else {
        for (std::size_t d = 0; d < in.shape.size(); ++d) removed[d] = in.shape[d] == 1;
    }
    Shape shape;
    for (std::size_t d = 0; d < in.shape.size(); ++d) {
        if (!removed[d]) shape.push_back(in.shape[d]);
    }
    return sameElements(context, shape);
}

std::unique_ptr<Kernel> prepareExpandDims(OpContext& context) {
    context.expectCounts(2, 2, 1);
    const Tensor& in = context.input(0);
    const auto axis = context.constantIntegers(1, "axis");
    if (axis.size() != 1) context.fail("needs exactly one axis");
    // The new axis has rank + 1 possible places, because it may also go after the last one; hence
    // the larger bound.
    return sameElements(context, withAxis(in.shape, context.axis(axis[0], in.shape.size() + 1), 1));
}

// Copies with the output's extents while stepping through the input with permuted strides, so no
// separate permutation is needed at run time.
std::unique_ptr<Kernel> prepareTranspose(OpContext& context) {
    context.expectCounts(2, 2, 1);
    const Tensor& in = context.input(0);
    const Tensor& out = context.output(0);
    const auto perm = context.constantIntegers(1, "permutation");
    const std::size_t rank = in.shape.size();
    if (perm.size() != rank) context.fail("has a permutation of another length than its input's rank");
    std::vector<bool> seen(rank, false);
    Shape shape(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        // With the length equal to the rank, being in range and not seen before is enough to make
        // each input axis appear exactly once. The range tests come first because seen is indexed
        // by the value.
        if (perm[d] < 0 || static_cast<std::size_t>(perm[d]) >= rank || seen[static_cast<std::size_t>(perm[d])])
            context.fail("has an input that is no permutation");
        seen[static_cast<std::size_t>(perm[d])] = true;
        shape[d] = in.shape[static_cast<std::size_t>(perm[d])];
    }
    context.expectShape(out, shape, "output");
    expectSameType(context, in, out);
    // The box is built with the input's plain strides, which do not fit the permuted extents; the
    // loop below replaces them.
    BoxCopy box = makeBox(in, in.shape, origin(rank), out, out.shape, origin(rank), shape);
    const auto strides = rowMajorStrides(in.shape);
    // Output axis d walks input axis perm[d]. For input [2,3,4] and permutation [2,0,1] the output
    // is [4,2,3], and the strides [12,4,1] become [1,12,4].
    for (std::size_t d = 0; d < rank; ++d) box.sourceStride[d] = strides[static_cast<std::size_t>(perm[d])];
    return single(box);
}

namespace {

// Inputs joined along one axis of the output, each seen with `view` of its own (same rank as the output).
std::unique_ptr<Kernel> joinAlong(OpContext& context, std::size_t axis, const std::vector<Shape>& views) {
    // Checks nothing itself: the caller has already matched types and shapes, and views must be in
    // input order because views[i] describes input i.
    const Tensor& out = context.output(0);
    std::vector<BoxCopy> boxes;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < views.size(); ++i) {
        std::vector<std::size_t> start = origin(out.shape.size());
        start[axis] = offset;
        boxes.push_back(makeBox(context.input(i), views[i], origin(views[i].size()), out, out.shape, start, views[i]));
        // Each piece starts where the last one ended. Views [2,3] and [2,5] joined on axis 1 start
        // at 0 and 3.
        offset += static_cast<std::size_t>(views[i][axis]);
    }
    return std::make_unique<BoxCopyKernel>(std::move(boxes), nullptr);
}

// Outputs cut from the input along one axis, each seen with `view` (same rank as the input).
std::unique_ptr<Kernel> cutAlong(OpContext& context, const Tensor& in, std::size_t axis, const std::vector<Shape>& views) {
    // The mirror of joinAlong: here the moving start lies in the source and each output is filled
    // from its own origin. The caller must make sure that the views add up to no more than the
    // axis.
    std::vector<BoxCopy> boxes;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < views.size(); ++i) {
        std::vector<std::size_t> start = origin(in.shape.size());
        start[axis] = offset;
        boxes.push_back(makeBox(in, in.shape, start, context.output(i), views[i], origin(views[i].size()), views[i]));
        offset += static_cast<std::size_t>(views[i][axis]);
    }
    return std::make_unique<BoxCopyKernel>(std::move(boxes), nullptr);
}

}  // namespace

// Accepts inputs that differ only in their size along the axis and sums those sizes into the
// expected output shape.
std::unique_ptr<Kernel> prepareConcatenation(OpContext& context) {
    if (context.inputCount() < 1) context.fail("has no inputs");
    // The input count is passed as its own upper limit, so any number from one upwards is
    // accepted; the output count must be one.
    context.expectCounts(1, context.inputCount(), 1);
    const auto* options = context.options<fb::ConcatenationOptions>();
    if (options != nullptr && options->fused_activation_function() != fb::ActivationFunctionType_NONE)
        context.fail("asks for a fused activation, which is not supported here");
    const Tensor& first = context.input(0);
    const std::size_t axis = context.axis(options ? options->axis() : 0, first.shape.size());
    Shape shape = first.shape;
    // Starts from zero because the loop adds the first input as well. Inputs [2,3] and [2,5] on
    // axis 1 give [2,8].
    shape[axis] = 0;
    std::vector<Shape> views;
    for (std::size_t i = 0; i < context.inputCount(); ++i) {
        const Tensor& in = context.input(i);
        expectSameType(context, first, in);
        // Ranks are compared before the dimensions, so the loop below can index both shapes with
        // the same d.
        if (in.shape.size() != first.shape.size()) context.fail("joins inputs of different ranks");
        for (std::size_t d = 0; d < shape.size(); ++d) {
            if (d != axis && in.shape[d] != first.shape[d]) context.fail("joins inputs whose shapes differ off the axis");
        }
        shape[axis] += in.shape[axis];
        views.push_back(in.shape);
    }
    context.expectShape(context.output(0), shape, "output");
    expectSameType(context, first, context.output(0));
    return joinAlong(context, axis, views);
}

// Stacks equal shapes along a new axis by treating it as a join of pieces of size 1.
std::unique_ptr<Kernel> preparePack(OpContext& context) {
    const auto& options = context.requiredOptions<fb::PackOptions>();
    // A count of at least one that matches the inputs guarantees that input 0, read below as the
    // reference, exists.
    if (options.values_count() < 1 || static_cast<std::size_t>(options.values_count()) != context.inputCount())
        context.fail("counts " + std::to_string(options.values_count()) + " values for " + std::to_string(context.inputCount()) + " inputs");
    context.expectCounts(context.inputCount(), context.inputCount(), 1);
    const Tensor& first = context.input(0);
    // The axis is one of the output, which has one more than the inputs.
    const std::size_t axis = context.axis(options.axis(), first.shape.size() + 1);
    std::vector<Shape> views;
    for (std::size_t i = 0; i < context.inputCount(); ++i) {
        const Tensor& in = context.input(i);
        expectSameType(context, first, in);
        if (in.shape != first.shape) context.fail("packs inputs of different shapes");
        // Gives the input the output's rank without moving data. Three inputs [2,4] on axis 0 are
        // seen as [1,2,4] and fill [3,2,4] at starts 0, 1 and 2.
        views.push_back(withAxis(in.shape, axis, 1));
    }
    context.expectShape(context.output(0), withAxis(first.shape, axis, static_cast<std::int32_t>(views.size())), "output");
    expectSameType(context, first, context.output(0));
    return joinAlong(context, axis, views);
}

// The reverse of preparePack: cuts pieces of size 1 along the axis and gives each output the shape
// without that axis.
std::unique_ptr<Kernel> prepareUnpack(OpContext& context) {
    const auto& options = context.requiredOptions<fb::UnpackOptions>();
    const Tensor& in = context.input(0);
    if (in.shape.empty()) context.fail("unpacks a scalar");
    const std::size_t axis = context.axis(options.axis(), in.shape.size());
    // The number of outputs comes from the options and must equal the axis size, so the pieces
    // cover the input exactly.
    if (options.num() != in.shape[axis]) context.fail("counts " + std::to_string(options.num()) + " outputs for an axis of " + std::to_string(in.shape[axis]));
    context.expectCounts(1, 1, static_cast<std::size_t>(options.num()));
    Shape shape = in.shape;
    shape.erase(shape.begin() + static_cast<std::ptrdiff_t>(axis));
    std::vector<Shape> views;
    for (std::size_t i = 0; i < context.outputCount(); ++i) {
        context.expectShape(context.output(i), shape, "outputs");
        expectSameType(context, in, context.output(i));
        // The output lacks the axis, but cutAlong needs views of the input's rank, so it is put
        // back with size 1.
        views.push_back(withAxis(shape, axis, 1));
    }
    return cutAlong(context, in, axis, views);
}

namespace {

// Expects one size per output, none negative and together equal to the axis. Both split operators
// establish this before calling; only the number of pieces is compared here.
std::unique_ptr<Kernel> splitInto(OpContext& context, const Tensor& in, std::size_t axis, const std::vector<std::int64_t>& sizes) {
    if (sizes.size() != context.outputCount()) context.fail("has " + std::to_string(context.outputCount()) + " outputs for " + std::to_string(sizes.size()) + " pieces");
    std::vector<Shape> views;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Shape shape = in.shape;
        shape[axis] = static_cast<std::int32_t>(sizes[i]);
        context.expectShape(context.output(i), shape, "outputs");
        expectSameType(context, in, context.output(i));
        views.push_back(shape);
    }
    return cutAlong(context, in, axis, views);
}

}  // namespace

std::unique_ptr<Kernel> prepareSplit(OpContext& context) {
    // The output count is compared with itself here; the real comparison with the number of pieces
    // follows in splitInto.
    context.expectCounts(2, 2, context.outputCount());
    const auto& options = context.requiredOptions<fb::SplitOptions>();
    // The axis is operand 0 and the data operand 1, whereas prepareSplitV has its data first and
    // its axis last.
    const Tensor& in = context.input(1);
    const auto axisValue = context.constantIntegers(0, "axis");
    if (axisValue.size() != 1) context.fail("needs exactly one axis");
    const std::size_t axis = context.axis(axisValue[0], in.shape.size());
    const int pieces = options.num_splits();
    // The test for less than one comes first, since zero would divide by zero. An axis of 6 in 3
    // pieces gives sizes of 2; an axis of 7 fails.
    if (pieces < 1 || in.shape[axis] % pieces != 0)
        context.fail("splits an axis of " + std::to_string(in.shape[axis]) + " into " + std::to_string(pieces) + " pieces");
    return splitInto(context, in, axis, std::vector<std::int64_t>(static_cast<std::size_t>(pieces), in.shape[axis] / pieces));
}

// Like prepareSplit but with explicit sizes, one of which may be -1 to take what the others leave.
std::unique_ptr<Kernel> prepareSplitV(OpContext& context) {
    context.expectCounts(3, 3, context.outputCount());
    const auto& options = context.requiredOptions<fb::SplitVOptions>();
    const Tensor& in = context.input(0);
    auto sizes = context.constantIntegers(1, "sizes");
    const auto axisValue = context.constantIntegers(2, "axis");
    if (axisValue.size() != 1) context.fail("needs exactly one axis");
    const std::size_t axis = context.axis(axisValue[0], in.shape.size());
    if (options.num_splits() < 1 || static_cast<std::size_t>(options.num_splits()) != sizes.size())
        context.fail("counts " + std::to_string(options.num_splits()) + " pieces for " + std::to_string(sizes.size()) + " sizes");
    std::int64_t total = 0;
    // An index equal to the number of sizes means that no free piece has been found; the checks
    // below rely on that.
    std::size_t free = sizes.size();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A second -1 no longer meets this condition and is refused as a negative size.
        if (sizes[i] == -1 && free == sizes.size()) {
            free = i;
        } else if (sizes[i] < 0) {
            context.fail("has the piece size " + std::to_string(sizes[i]));
        } else {
            total += sizes[i];
        }
    }
    // With an axis of 10 and sizes [3,-1,4], total is 7 and the free piece becomes 3.
    if (free < sizes.size()) sizes[free] = in.shape[axis] - total;
    // A free piece goes negative when the others already exceed the axis; without one, the sizes
    // must match the axis exactly. A free piece of 0 is accepted.
    if ((free < sizes.size() && sizes[free] < 0) || (free == sizes.size() && total != in.shape[axis]))
        context.fail("has piece sizes that do not add up to the axis of " + std::to_string(in.shape[axis]));
    return splitInto(context, in, axis, sizes);
}

namespace {

// The elements start, start + step and so on, count of them, along one input axis. The step may be
// negative.
struct AxisRange {
    std::int64_t start;
    std::int64_t count;
    std::int64_t step;
};

// Shared end of both slice operators. Needs one range per input axis, already checked against the
// bounds, because the offset and strides are used as given.
std::unique_ptr<Kernel> sliceOf(OpContext& context, const std::vector<AxisRange>& ranges, const Shape& outputShape) {
    const Tensor& in = context.input(0);
    const Tensor& out = context.output(0);
    context.expectShape(out, outputShape, "output");
    expectSameType(context, in, out);
    // Keeps one entry per input axis, even those that outputShape has dropped. These have a count
    // of 1, so viewing the output with extent leaves its element order the same.
    Shape extent;
    for (const auto& range : ranges) extent.push_back(static_cast<std::int32_t>(range.count));
    BoxCopy box = makeBox(in, in.shape, origin(in.shape.size()), out, extent, origin(extent.size()), extent);
    const auto strides = rowMajorStrides(in.shape);
    box.sourceOffset = 0;
    for (std::size_t d = 0; d < ranges.size(); ++d) {
        // For input [4,5] the strides are [5,1]. Ranges {1,2,1} and {4,3,-2} give offset 5 + 4 = 9
        // and strides 5 and -2, reading elements 9, 7, 5 and then 14, 12, 10.
        box.sourceOffset += ranges[d].start * strides[d];
        box.sourceStride[d] = strides[d] * ranges[d].step;
    }
    return single(box);
}

}  // namespace

std::unique_ptr<Kernel> prepareSlice(OpContext& context) {
    context.expectCounts(3, 3, 1);
    const Tensor& in = context.input(0);
    const auto begin = context.constantIntegers(1, "begin");
    const auto size = context.constantIntegers(2, "size");
    if (begin.size() != in.shape.size() || size.size() != in.shape.size()) context.fail("needs one begin and size per axis");
    std::vector<AxisRange> ranges;
    Shape shape;
    for (std::size_t d = 0; d < in.shape.size(); ++d) {
        const std::int64_t dim = in.shape[d];
        // A size of -1 runs to the end of the axis: begin 4 on an axis of 10 gives 6.
        const std::int64_t count = size[d] == -1 ? dim - begin[d] : size[d];
        // A begin equal to the axis size is accepted, but only for a count of 0.
        if (begin[d] < 0 || begin[d] > dim || count < 0 || begin[d] + count > dim)
            context.fail("slices outside axis " + std::to_string(d) + " of size " + std::to_string(dim));
        ranges.push_back({begin[d], count, 1});
        shape.push_back(static_cast<std::int32_t>(count));
    }
    return sliceOf(context, ranges, shape);
}

// Turns each axis into a start, count and step, then leaves the copying to sliceOf. The masks are
// read bit by bit, with bit d for axis d.
std::unique_ptr<Kernel> prepareStridedSlice(OpContext& context) {
    context.expectCounts(4, 4, 1);
    const Tensor& in = context.input(0);
    const auto* options = context.options<fb::StridedSliceOptions>();
    const int beginMask = options ? options->begin_mask() : 0;
    const int endMask = options ? options->end_mask() : 0;
    const int shrinkMask = options ? options->shrink_axis_mask() : 0;
    const bool offset = options ? options->offset() : false;
    if (options != nullptr && (options->ellipsis_mask() != 0 || options->new_axis_mask() != 0))
        context.fail("uses an ellipsis or new-axis mask, which is not supported");
    const auto begin = context.constantIntegers(1, "begin");
    const auto end = context.constantIntegers(2, "end");
    const auto strides = context.constantIntegers(3, "strides");
    const std::size_t rank = in.shape.size();
    // Fewer entries than axes are allowed; the remaining axes are taken whole in the loop.
    if (begin.size() != end.size() || begin.size() != strides.size() || begin.size() > rank)
        context.fail("needs begin, end and strides of one length, at most the rank");
    std::vector<AxisRange> ranges;
    Shape shape;
    for (std::size_t d = 0; d < rank; ++d) {
        const std::int64_t dim = in.shape[d];
        if (d >= begin.size()) {
            ranges.push_back({0, dim, 1});
            shape.push_back(static_cast<std::int32_t>(dim));
            continue;
        }
        const std::int64_t step = strides[d];
        if (step == 0) context.fail("has a stride of 0");
        if (step < -dim - 1 || step > dim + 1) context.fail("has a stride beyond its axis");
        const bool masked = ((beginMask >> d) & 1) != 0;
        // A negative begin counts from the end, so -3 on an axis of 10 is 7. The result may still
        // lie outside and is clamped or refused below.
        std::int64_t first = begin[d] < 0 ? begin[d] + dim : begin[d];
        // A shrunk axis takes a single element and adds nothing to shape, so the output loses that
        // axis. It is not clamped: an index outside the axis fails.
        if (((shrinkMask >> d) & 1) != 0) {
            if (first < 0 || first >= dim) context.fail("takes element " + std::to_string(begin[d]) + " of an axis of " + std::to_string(dim));
            ranges.push_back({first, 1, 1});
            continue;
        }
        std::int64_t last = offset ? begin[d] + end[d] : end[d];
        last = last < 0 ? last + dim : last;
        std::int64_t count = 0;
        if (step > 0) {
            // Going forwards, both ends are clamped to 0 through dim, and last is exclusive.
            first = masked ? 0 : std::clamp<std::int64_t>(first, 0, dim);
            last = ((endMask >> d) & 1) != 0 ? dim : std::clamp<std::int64_t>(last, 0, dim);
            // Rounds up so that a partial last step still counts: first 1, last 8 and step 3 give
            // (7 + 2) / 3 = 3, the elements 1, 4 and 7.
            count = last > first ? (last - first + step - 1) / step : 0;
        } else {
            // Going backwards, the limits shift to -1 through dim - 1, where -1 stands for the
            // place before element 0. A given end of -1 was already wrapped to dim - 1, so the end
            // mask is the usual way to include element 0.
            first = masked ? dim - 1 : std::clamp<std::int64_t>(first, -1, dim - 1);
            last = ((endMask >> d) & 1) != 0 ? -1 : std::clamp<std::int64_t>(last, -1, dim - 1);
            // First 9, last -1 and step -4 give (9 + 1 + 4 - 1) / 4 = 3, the elements 9, 5 and 1.
            count = first > last ? (first - last - step - 1) / -step : 0;
        }
        // An empty range may have first at dim or -1, so its start is reset to 0 to keep the
        // source offset inside the input.
        ranges.push_back({count > 0 ? first : 0, count, step});
        shape.push_back(static_cast<std::int32_t>(count));
    }
    return sliceOf(context, ranges, shape);
}

// Places the whole input as one box inside a larger output.
std::unique_ptr<Kernel> preparePad(OpContext& context) {
    context.expectCounts(2, 2, 1);
    const Tensor& in = context.input(0);
    const Tensor& out = context.output(0);
    const auto paddings = context.constantIntegers(1, "paddings");
    const std::size_t rank = in.shape.size();
    if (paddings.size() != 2 * rank) context.fail("needs two paddings per axis");
    Shape shape;
    std::vector<std::size_t> start;
    for (std::size_t d = 0; d < rank; ++d) {
        // The values come in pairs per axis, before and then after; the sum of a pair is capped as
        // well as each sign checked.
        if (paddings[2 * d] < 0 || paddings[2 * d + 1] < 0 || paddings[2 * d] + paddings[2 * d + 1] > (std::int64_t{1} << 24))
            context.fail("has a negative or huge padding");
        shape.push_back(static_cast<std::int32_t>(in.shape[d] + paddings[2 * d] + paddings[2 * d + 1]));
        // Only the leading padding moves the box. Input [2,3] with paddings [1,0,2,2] gives output
        // [3,7] and start [1,2].
        start.push_back(static_cast<std::size_t>(paddings[2 * d]));
    }
    context.expectShape(out, shape, "output");
    expectSameType(context, in, out);
    // Passing the output as the tensor to clear zeroes the border, which the box does not reach.
    return single(makeBox(in, in.shape, origin(rank), out, out.shape, start, in.shape), &out);
}

}  // namespace kestrane::tflite
