// Operators that change how values are held: CAST between element types, and DEQUANTIZE, whose narrow
// constant inputs were already turned into float32 when the model was loaded.
#include "Kernels.hpp"

#include "../OpContext.hpp"

#include <cstring>

namespace kestrane::tflite {

namespace {

// Makes one pass over the input's element count and uses it for the output too, which holds
// because the prepare functions require both shapes to match.
template <typename From, typename To>
void convert(const Tensor& in, const Tensor& out) {
    const From* x = in.as<From>();
    To* y = out.as<To>();
    for (std::size_t i = 0; i < in.elementCount; ++i) {
        if constexpr (std::is_same_v<To, bool>) {
            // A bool result is a test against zero, not a truncation: 0.5f gives true, where going
            // through an integer first would give false.
            y[i] = x[i] != From{};
        } else {
            // From float to an integer type this drops the fraction towards zero, so 2.7f becomes
            // 2 and -2.7f becomes -2.
            y[i] = static_cast<To>(x[i]);
        }
    }
}

using Conversion = void (*)(const Tensor&, const Tensor&);

template <typename From>
Conversion conversionFrom(ElementType to) {
    switch (to) {
        case ElementType::Float32: return convert<From, float>;
        case ElementType::Int32: return convert<From, std::int32_t>;
        case ElementType::Int64: return convert<From, std::int64_t>;
        case ElementType::UInt8: return convert<From, std::uint8_t>;
        case ElementType::Int8: return convert<From, std::int8_t>;
        case ElementType::Bool: return convert<From, bool>;
        default: return nullptr;
    }
}

// Turns two runtime types into one compiled loop in two steps: the source type is fixed here, the
// target type in conversionFrom. A type missing from either switch gives null, so a new type needs
// a case in both.
Conversion conversion(ElementType from, ElementType to) {
    switch (from) {
        case ElementType::Float32: return conversionFrom<float>(to);
        case ElementType::Int32: return conversionFrom<std::int32_t>(to);
        case ElementType::Int64: return conversionFrom<std::int64_t>(to);
        case ElementType::UInt8: return conversionFrom<std::uint8_t>(to);
        case ElementType::Int8: return conversionFrom<std::int8_t>(to);
        case ElementType::Bool: return conversionFrom<bool>(to);
        default: return nullptr;
    }
}

// Holds references, so both tensors must outlive the kernel. run() calls the function pointer
// without a test, so it must not be null.
class ConversionKernel final : public Kernel {
public:
    ConversionKernel(Conversion conversion, const Tensor& in, const Tensor& out) : conversion_(conversion), in_(in), out_(out) {}
    bool run() noexcept override {
        conversion_(in_, out_);
        return true;
    }

private:
    Conversion conversion_;
    const Tensor& in_;
    const Tensor& out_;
};

}  // namespace

std::unique_ptr<Kernel> prepareCast(OpContext& context) {
    context.expectCounts(1, 1, 1);
    const Tensor& in = context.input(0);
    const Tensor& out = context.output(0);
    context.expectShape(out, in.shape, "output");
    const Conversion found = conversion(in.type, out.type);
    // The only place where an unsupported pair is caught, before the kernel stores the pointer.
    if (found == nullptr) context.fail("cannot convert between these types");
    return std::make_unique<ConversionKernel>(found, in, out);
}

std::unique_ptr<Kernel> prepareDequantize(OpContext& context) {
    context.expectCounts(1, 1, 1);
    const Tensor& in = context.input(0);
    const Tensor& out = context.output(0);
    if (!in.isConstant || in.type != ElementType::Float32) context.fail("dequantizes only constants");
    context.expectFloat(out, "output");
    context.expectShape(out, in.shape, "output");
    // The values are float32 by now, so the float to float conversion is a plain copy into the
    // output.
    return std::make_unique<ConversionKernel>(convert<float, float>, in, out);
}

}  // namespace kestrane::tflite
