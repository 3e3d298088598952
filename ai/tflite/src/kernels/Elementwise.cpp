// Elementwise operators: one input mapped through a function, or two broadcast against each other.
#include "BoxCopy.hpp"
#include "Kernels.hpp"

#include "../OpContext.hpp"

#include "kestrane/neural/Kernels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrane::tflite {

namespace {

using UnaryFunction = float (*)(float x, float parameter);

// The lambdas capture nothing, so they convert to plain function pointers of one type; only the
// LEAKY_RELU entry uses the second argument. An operator needs a case here before it is routed to
// prepareUnary, as other codes give null.
UnaryFunction unaryFunction(int code) {
    switch (code) {
        case 14: return [](float x, float) { return 1.0f / (1.0f + std::exp(-x)); };  // LOGISTIC
        case 28: return [](float x, float) { return std::tanh(x); };
        case 19: return [](float x, float) { return std::max(x, 0.0f); };            // RELU
        case 20: return [](float x, float) { return std::clamp(x, -1.0f, 1.0f); };   // RELU_N1_TO_1
        case 21: return [](float x, float) { return std::clamp(x, 0.0f, 6.0f); };    // RELU6
        case 76: return [](float x, float) { return 1.0f / std::sqrt(x); };          // RSQRT
        case 75: return [](float x, float) { return std::sqrt(x); };
        case 73: return [](float x, float) { return std::log(x); };
        case 47: return [](float x, float) { return std::exp(x); };
        case 101: return [](float x, float) { return std::fabs(x); };
        case 59: return [](float x, float) { return -x; };
        case 98: return [](float x, float alpha) { return x >= 0.0f ? x : alpha * x; };  // LEAKY_RELU
        default: return nullptr;
    }
}

// LOGISTIC and TANH, which recurrent graphs run on every gate, through the network layers' vector builds.
class VectorUnaryKernel final : public Kernel {
public:
    using InPlace = void (*)(float* values, int count);
    VectorUnaryKernel(InPlace function, const Tensor& in, const Tensor& out)
        : function_(function), in_(in), out_(out) {}
    bool run() noexcept override {
        // The function works in place, so the values are first copied to the output and the input
        // tensor is left unchanged.
        std::copy_n(in_.as<float>(), in_.elementCount, out_.as<float>());
        // The narrowing to int is sound because prepareUnary picks this kernel only when the
        // element count fits.
        function_(out_.as<float>(), static_cast<int>(in_.elementCount));
        return true;
    }

private:
    InPlace function_;
    const Tensor& in_;
    const Tensor& out_;
};

// Calls through the pointer once per element, with the same parameter each time.
class UnaryKernel final : public Kernel {
public:
    UnaryKernel(UnaryFunction function, float parameter, const Tensor& in, const Tensor& out)
        : function_(function), parameter_(parameter), in_(in), out_(out) {}
    bool run() noexcept override {
        const float* x = in_.as<float>();
        float* y = out_.as<float>();
        for (std::size_t i = 0; i < in_.elementCount; ++i) y[i] = function_(x[i], parameter_);
        return true;
    }

private:
    UnaryFunction function_;
    float parameter_;
    const Tensor& in_;
    const Tensor& out_;
};

// Operand strides over the output's axes: 0 along axes the operand is broadcast on.
struct Broadcast {
    std::size_t rank = 0;
    std::array<std::size_t, kMaxRank> extent{};
    std::array<std::ptrdiff_t, kMaxRank> strideA{};
    std::array<std::ptrdiff_t, kMaxRank> strideB{};
    bool sameShapes = false;  // neither operand is broadcast: one flat pass
};

// Lines the shapes up at their last axes and treats missing leading axes as 1: {2, 3, 4} with {3,
// 1} gives {2, 3, 4}. Sizes on an axis must be equal unless one of them is 1.
Shape broadcastShape(OpContext& context, const Shape& a, const Shape& b) {
    const std::size_t rank = std::max(a.size(), b.size());
    Shape out(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        // Written as a sum compared with rank because these are unsigned: d + size - rank would
        // wrap around on the axes the shorter shape lacks.
        const std::int32_t da = d + a.size() >= rank ? a[d + a.size() - rank] : 1;
        const std::int32_t db = d + b.size() >= rank ? b[d + b.size() - rank] : 1;
        if (da != db && da != 1 && db != 1) context.fail("broadcasts the shapes " + shapeText(a) + " and " + shapeText(b));
        // Taking the other size, not the larger one, keeps empty axes empty: 1 against 0 gives 0.
        out[d] = da == 1 ? db : da;
    }
    return out;
}

// For an operand {3, 1} in an output {2, 3, 4} the shift is 1 and the strides are {0, 1, 0}: the
// missing first axis and the last one of size 1 reread the same element. The operand's rank must
// not exceed the output's, or the shift wraps; broadcastShape guarantees this.
std::array<std::ptrdiff_t, kMaxRank> alignedStrides(const Shape& operand, const Shape& out) {
    std::array<std::ptrdiff_t, kMaxRank> strides{};
    const std::size_t shift = out.size() - operand.size();
    const auto own = rowMajorStrides(operand);
    for (std::size_t d = shift; d < out.size(); ++d) strides[d] = operand[d - shift] == 1 ? 0 : own[d - shift];
    return strides;
}

// Applies Op to each pair of elements in one of three ways: a single scalar, a flat pass when
// nothing is repeated, or a strided walk over the output's axes.
template <typename T, typename Op>
class BinaryKernel final : public Kernel {
public:
    BinaryKernel(const Tensor& a, const Tensor& b, const Tensor& out, Broadcast broadcast, Activation activation)
        : a_(a), b_(b), out_(out), broadcast_(broadcast), activation_(activation) {}

    bool run() noexcept override {
        const T* a = a_.as<T>();
        const T* b = b_.as<T>();
        T* out = out_.as<T>();
        // Must come first: the walk below writes a run before it tests the outer extents, so an
        // output of {0, 3} would still get three elements.
        if (out_.elementCount == 0) return true;
        // Two scalars have no innermost axis, and rank - 1 below would wrap around.
        if (broadcast_.rank == 0) {
            out[0] = finish(Op{}(a[0], b[0]));
            return true;
        }
        if (broadcast_.sameShapes) {
            for (std::size_t i = 0; i < out_.elementCount; ++i)
                out[i] = Op{}(a[i], b[i]);
            if constexpr (std::is_same_v<T, float>)
                activation_.applyInPlace(out, out_.elementCount);
            return true;
        }
        const std::size_t last = broadcast_.rank - 1;
        const std::size_t n = broadcast_.extent[last];
        const std::ptrdiff_t sa = broadcast_.strideA[last];
        const std::ptrdiff_t sb = broadcast_.strideB[last];
        // Counts through the outer axes like an odometer, while the innermost axis is handled as
        // one run of n elements. The output pointer only moves forward, since the walk follows
        // row-major order.
        std::array<std::size_t, kMaxRank> index{};
        for (;;) {
            std::ptrdiff_t ia = 0;
            std::ptrdiff_t ib = 0;
            for (std::size_t d = 0; d < last; ++d) {
                ia += static_cast<std::ptrdiff_t>(index[d]) * broadcast_.strideA[d];
                ib += static_cast<std::ptrdiff_t>(index[d]) * broadcast_.strideB[d];
            }
            for (std::size_t k = 0; k < n; ++k) *out++ = finish(Op{}(a[ia + static_cast<std::ptrdiff_t>(k) * sa], b[ib + static_cast<std::ptrdiff_t>(k) * sb]));
            // Advances the axis next to the innermost and carries leftwards when one is full. Once
            // the carry passes axis 0 all runs are done: extents {2, 3} take two runs of three,
            // and a rank of 1 ends after its first run.
            std::size_t d = last;
            for (;;) {
                if (d == 0) return true;
                --d;
                if (++index[d] < broadcast_.extent[d]) break;
                index[d] = 0;
            }
        }
    }

private:
    // Integers pass through unchanged, which loses nothing because prepareBinary admits them only
    // when no activation is fused.
    T finish(T value) const {
        if constexpr (std::is_same_v<T, float>) return activation_.apply(value);
        return value;
    }

    const Tensor& a_;
    const Tensor& b_;
    const Tensor& out_;
    Broadcast broadcast_;
    Activation activation_;
};

struct Add { template <typename T> T operator()(T a, T b) const { return a + b; } };
struct Subtract { template <typename T> T operator()(T a, T b) const { return a - b; } };
struct Multiply { template <typename T> T operator()(T a, T b) const { return a * b; } };
struct Divide { float operator()(float a, float b) const { return a / b; } };
struct SquaredDifference { float operator()(float a, float b) const { return (a - b) * (a - b); } };
struct Maximum { template <typename T> T operator()(T a, T b) const { return std::max(a, b); } };
struct Minimum { template <typename T> T operator()(T a, T b) const { return std::min(a, b); } };

// Chooses the element type from the first input alone; prepareBinary has already required the
// second input and the output to match it.
template <typename Op>
std::unique_ptr<Kernel> binaryOf(OpContext& context, const Broadcast& broadcast, Activation activation, bool integersToo) {
    const Tensor& a = context.input(0);
    if (a.type == ElementType::Float32)
        return std::make_unique<BinaryKernel<float, Op>>(a, context.input(1), context.output(0), broadcast, activation);
    // These two operators take floats, so an int32 kernel built on them would compute through
    // float conversions. The compile-time test keeps it from being instantiated at all.
    if constexpr (!std::is_same_v<Op, Divide> && !std::is_same_v<Op, SquaredDifference>) {
        if (integersToo && a.type == ElementType::Int32)
            return std::make_unique<BinaryKernel<std::int32_t, Op>>(a, context.input(1), context.output(0), broadcast, activation);
    }
    // Nothing is returned after this, so the function relies on fail not coming back.
    context.fail("runs on FLOAT32 only, or INT32 without a fused activation");
}

// Options may be absent here, and that counts as no fused activation.
template <typename Options>
std::int8_t fusedOf(const OpContext& context) {
    const auto* options = context.options<Options>();
    return options ? options->fused_activation_function() : fb::ActivationFunctionType_NONE;
}

}  // namespace

std::unique_ptr<Kernel> prepareUnary(OpContext& context) {
    context.expectCounts(1, 1, 1);
    const Tensor& in = context.input(0);
    const Tensor& out = context.output(0);
    context.expectFloat(in, "input");
    context.expectFloat(out, "output");
    context.expectShape(out, in.shape, "output");
    float parameter = 0.0f;
    if (context.code() == 98) parameter = context.requiredOptions<fb::LeakyReluOptions>().alpha();
    const auto& kernels = ai::layers::activeKernels();
    // The in-place functions take an int count, so a larger tensor falls through to the scalar
    // versions of the same two operators.
    if (in.elementCount <= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        if (context.code() == 14)
            return std::make_unique<VectorUnaryKernel>(kernels.logisticInPlace, in, out);
        if (context.code() == 28)
            return std::make_unique<VectorUnaryKernel>(kernels.tanhInPlace, in, out);
    }
    return std::make_unique<UnaryKernel>(unaryFunction(context.code()), parameter, in, out);
}

// Settles types, output shape and strides once, so that run() only walks memory. The two switches
// on the code are separate because the activation must be known before it can be decided whether
// integers are allowed.
std::unique_ptr<Kernel> prepareBinary(OpContext& context) {
    context.expectCounts(2, 2, 1);
    const Tensor& a = context.input(0);
    const Tensor& b = context.input(1);
    const Tensor& out = context.output(0);
    context.expectType(b, a.type, "second input");
    context.expectType(out, a.type, "output");
    const Shape shape = broadcastShape(context, a.shape, b.shape);
    context.expectShape(out, shape, "output");
    Broadcast broadcast;
    broadcast.rank = shape.size();
    for (std::size_t d = 0; d < shape.size(); ++d) broadcast.extent[d] = static_cast<std::size_t>(shape[d]);
    broadcast.strideA = alignedStrides(a.shape, shape);
    broadcast.strideB = alignedStrides(b.shape, shape);
    // Broadcasting only repeats elements, so an operand with as many elements as the output is not
    // repeated. {1, 4} with {4} takes the flat pass although the ranks differ; {2, 1} with {1, 2}
    // has 2 and 2 against 4 and does not.
    broadcast.sameShapes = a.elementCount == b.elementCount && a.elementCount == context.output(0).elementCount;
    std::int8_t fused = fb::ActivationFunctionType_NONE;
    switch (context.code()) {
        case 0: fused = fusedOf<fb::AddOptions>(context); break;
        case 41: fused = fusedOf<fb::SubOptions>(context); break;
        case 18: fused = fusedOf<fb::MulOptions>(context); break;
        case 42: fused = fusedOf<fb::DivOptions>(context); break;
        default: break;
    }
    const Activation activation = context.activation(fused);
    const bool integersToo = fused == fb::ActivationFunctionType_NONE;
    switch (context.code()) {
        case 0: return binaryOf<Add>(context, broadcast, activation, integersToo);
        case 41: return binaryOf<Subtract>(context, broadcast, activation, integersToo);
        case 18: return binaryOf<Multiply>(context, broadcast, activation, integersToo);
        case 42: return binaryOf<Divide>(context, broadcast, activation, false);
        case 99: return binaryOf<SquaredDifference>(context, broadcast, activation, false);
        case 55: return binaryOf<Maximum>(context, broadcast, activation, true);
        // Takes every code not listed above, so a new operator needs its own case before this one.
        default: return binaryOf<Minimum>(context, broadcast, activation, true);
    }
}

}  // namespace kestrane::tflite
