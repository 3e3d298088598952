// The image convolutions over NHWC tensors: CONV_2D, DEPTHWISE_CONV_2D and TRANSPOSE_CONV.
#include "Kernels.hpp"
#include "WeightRows.hpp"

#include "../OpContext.hpp"

#include "kestrane/neural/Kernels.hpp"

#include <algorithm>
#include <cstring>

namespace kestrane::tflite {

namespace {

// One spatial axis of a convolution. Only the padding before the data is kept: positions past the
// far end are skipped by the bounds tests in the kernels, so the padding after it needs no field.
struct Axis {
    int in;
    int out;
    int kernel;
    int stride;
    int dilation;
    int padBefore;
};

// Sizes are signed ints because a window position less its padding can be negative, and the
// kernels compare it with zero.
struct Geometry {
    int batch;
    Axis height;
    Axis width;
    int inChannels;
    int outChannels;
};

// SAME rounds in / stride up and ignores the window: 5 at stride 2 gives 3. VALID counts the
// windows that fit whole: 5 with a window of 3 at stride 2 gives (5 - 3 + 2) / 2 = 2. A VALID
// window wider than the input leaves a numerator below the stride, so the result is zero or less
// and fails.
int outputSize(OpContext& context, bool same, int in, int effective, int stride) {
    const int size = same ? (in + stride - 1) / stride : (in - effective + stride) / stride;
    if (size <= 0) context.fail("has a window larger than its input");
    return size;
}

// Sizes and padding along one axis of a forward convolution (input → output).
Axis forwardAxis(OpContext& context, bool same, int in, int kernel, int stride, int dilation) {
    if (stride < 1 || dilation < 1 || stride > 1024 || dilation > 1024) context.fail("has a stride or dilation out of range");
    // The span a dilated kernel covers: 3 taps at dilation 2 reach over (3 - 1) * 2 + 1 = 5
    // elements.
    const int effective = (kernel - 1) * dilation + 1;
    const int out = outputSize(context, same, in, effective, stride);
    // What the last window reaches beyond the input. For 5 elements, a window of 3 and stride 2,
    // out is 3 and the total is 2 * 2 + 3 - 5 = 2, one on each side. An odd total puts the extra
    // element at the end, since total / 2 rounds down. The clamp covers strides that step past the
    // data, such as a window of 1 at stride 2 over 4 elements, where the sum is -1.
    const int total = same ? std::max((out - 1) * stride + effective - in, 0) : 0;
    return {in, out, kernel, stride, dilation, total / 2};
}

void checkNhwc(OpContext& context, const Tensor& tensor, const char* role) {
    context.expectFloat(tensor, role);
    if (tensor.shape.size() != 4) context.fail("needs its " + std::string(role) + " of rank 4");
}

// What both kinds of convolution kernel hold: their sizes, operands and activation.
struct ConvolutionBinding {
    Geometry g;
    const Tensor& in;
    const Tensor& filter;
    const Tensor* bias;
    const Tensor& out;
    Activation activation;
    // Picked once when the binding is made, so the inner loops call through a stored pointer
    // instead of looking up the kernel set each time.
    decltype(ai::layers::KernelSet::dot) dot = ai::layers::activeKernels().dot;
};

// The general forward convolution, which gathers: each output pixel starts from its bias, sums the
// taps that land inside the input, and is activated last. The depthwise form differs only in
// filter layout and in which input channel feeds an output channel.
class Conv2dKernel final : public Kernel {
public:
    Conv2dKernel(ConvolutionBinding binding, bool depthwise) : b_(binding), depthwise_(depthwise) {}

    bool run() noexcept override {
        const float* x = b_.in.as<float>();
        const float* w = b_.filter.as<float>();
        float* y = b_.out.as<float>();
        // Output channels per input channel. With 2 channels in and 4 out it is 2, so outputs 0
        // and 1 read input channel 0, and outputs 2 and 3 read channel 1. prepareForward has
        // already refused a depthwise input of zero channels, which would divide by zero here.
        const int multiplier = depthwise_ ? b_.g.outChannels / b_.g.inChannels : 1;
        for (int n = 0; n < b_.g.batch; ++n) {
            for (int oy = 0; oy < b_.g.height.out; ++oy) {
                for (int ox = 0; ox < b_.g.width.out; ++ox) {
                    // NHWC offset, widened to size_t from the first product on. For a 4 x 5 output
                    // of 3 channels, n = 1, oy = 2, ox = 3 gives ((4 + 2) * 5 + 3) * 3 = 99.
                    float* pixel = y + ((static_cast<std::size_t>(n) * b_.g.height.out + oy) * b_.g.width.out + ox) * b_.g.outChannels;
                    for (int co = 0; co < b_.g.outChannels; ++co) pixel[co] = b_.bias ? b_.bias->as<float>()[co] : 0.0f;
                    for (int ky = 0; ky < b_.g.height.kernel; ++ky) {
                        const int iy = oy * b_.g.height.stride + ky * b_.g.height.dilation - b_.g.height.padBefore;
                        // A tap over the padding is skipped, which equals reading zeros there.
                        if (iy < 0 || iy >= b_.g.height.in) continue;
                        for (int kx = 0; kx < b_.g.width.kernel; ++kx) {
                            const int ix = ox * b_.g.width.stride + kx * b_.g.width.dilation - b_.g.width.padBefore;
                            if (ix < 0 || ix >= b_.g.width.in) continue;
                            const float* source = x + ((static_cast<std::size_t>(n) * b_.g.height.in + iy) * b_.g.width.in + ix) * b_.g.inChannels;
                            if (depthwise_) {
                                // The depthwise filter is laid out as 1, height, width, output
                                // channels, so the taps of all output channels for one position
                                // lie side by side.
                                const float* tap = w + (static_cast<std::size_t>(ky) * b_.g.width.kernel + kx) * b_.g.outChannels;
                                for (int co = 0; co < b_.g.outChannels; ++co) pixel[co] += source[co / multiplier] * tap[co];
                            } else {
                                for (int co = 0; co < b_.g.outChannels; ++co) {
                                    // Here the filter is laid out as output channels, height,
                                    // width, input channels. The input channels are innermost in
                                    // both filter and image, so one dot product over contiguous
                                    // memory covers them.
                                    const float* tap = w + ((static_cast<std::size_t>(co) * b_.g.height.kernel + ky) * b_.g.width.kernel + kx) * b_.g.inChannels;
                                    pixel[co] += b_.dot(tap, source, b_.g.inChannels);
                                }
                            }
                        }
                    }
                    for (int co = 0; co < b_.g.outChannels; ++co) pixel[co] = b_.activation.apply(pixel[co]);
                }
            }
        }
        return true;
    }

private:
    ConvolutionBinding b_;
    bool depthwise_;
};

// A 1x1 filter at stride 1 maps each pixel by itself: one product of the filter's rows per pixel.
class PointwiseConvKernel final : public Kernel {
public:
    // b_ must stay declared before rows_, because members are initialized in declaration order and
    // rows_ is built from b_.
    explicit PointwiseConvKernel(ConvolutionBinding binding)
        : b_(binding), rows_(b_.filter, b_.g.outChannels, b_.g.inChannels) {}

    bool run() noexcept override {
        // The max avoids a division by zero when there are no output channels; the element count
        // is zero then, so no pixel is visited.
        const std::size_t pixels = b_.out.elementCount / static_cast<std::size_t>(std::max(b_.g.outChannels, 1));
        const float* bias = b_.bias ? b_.bias->as<float>() : nullptr;
        for (std::size_t p = 0; p < pixels; ++p) {
            float* pixel = b_.out.as<float>() + p * static_cast<std::size_t>(b_.g.outChannels);
            // The pixel is not cleared beforehand, so this relies on multiply overwriting it. The
            // bias has to come after it, and the activation last.
            rows_.multiply(b_.in.as<float>() + p * static_cast<std::size_t>(b_.g.inChannels), pixel);
            if (bias != nullptr) {
                for (int co = 0; co < b_.g.outChannels; ++co)
                    pixel[co] += bias[co];
            }
            b_.activation.applyInPlace(pixel, static_cast<std::size_t>(b_.g.outChannels));
        }
        return true;
    }

private:
    ConvolutionBinding b_;
    WeightRows rows_;
};

// Scatters instead of gathering: each input pixel is spread over the output window it maps to, and
// overlapping windows add up. With 2 inputs, a kernel of 3, stride 2 and no leading padding, input
// 0 reaches outputs 0 to 2 and input 1 reaches 2 to 4, so output 2 sums both, and 4 is dropped if
// the output has only 4 elements.
class TransposeConvKernel final : public Kernel {
public:
    explicit TransposeConvKernel(ConvolutionBinding binding) : b_(binding) {}

    // b_.g.height.in / .out name the sizes of this operator's input and output (the forward convolution's
    // output and input).
    bool run() noexcept override {
        const float* x = b_.in.as<float>();
        const float* w = b_.filter.as<float>();
        float* y = b_.out.as<float>();
        // The loops below only add to the output, and some pixels may receive nothing, so it must
        // start at zero on every run.
        std::memset(y, 0, b_.out.byteSize());
        for (int n = 0; n < b_.g.batch; ++n) {
            for (int iy = 0; iy < b_.g.height.in; ++iy) {
                for (int ix = 0; ix < b_.g.width.in; ++ix) {
                    const float* source = x + ((static_cast<std::size_t>(n) * b_.g.height.in + iy) * b_.g.width.in + ix) * b_.g.inChannels;
                    for (int ky = 0; ky < b_.g.height.kernel; ++ky) {
                        const int oy = iy * b_.g.height.stride + ky - b_.g.height.padBefore;
                        if (oy < 0 || oy >= b_.g.height.out) continue;
                        for (int kx = 0; kx < b_.g.width.kernel; ++kx) {
                            const int ox = ix * b_.g.width.stride + kx - b_.g.width.padBefore;
                            if (ox < 0 || ox >= b_.g.width.out) continue;
                            float* pixel = y + ((static_cast<std::size_t>(n) * b_.g.height.out + oy) * b_.g.width.out + ox) * b_.g.outChannels;
                            for (int co = 0; co < b_.g.outChannels; ++co) {
                                const float* tap = w + ((static_cast<std::size_t>(co) * b_.g.height.kernel + ky) * b_.g.width.kernel + kx) * b_.g.inChannels;
                                pixel[co] += b_.dot(tap, source, b_.g.inChannels);
                            }
                        }
                    }
                }
            }
        }
        const std::size_t pixels = b_.out.elementCount / static_cast<std::size_t>(std::max(b_.g.outChannels, 1));
        // Bias and activation wait until all input pixels are scattered. Done inside the loops
        // above, the bias would be added once per contribution and the activation would see
        // partial sums.
        for (std::size_t p = 0; p < pixels; ++p) {
            for (int co = 0; co < b_.g.outChannels; ++co) {
                float& value = y[p * static_cast<std::size_t>(b_.g.outChannels) + static_cast<std::size_t>(co)];
                value = b_.activation.apply(value + (b_.bias ? b_.bias->as<float>()[co] : 0.0f));
            }
        }
        return true;
    }

private:
    ConvolutionBinding b_;
};

// Returns null when the optional bias is absent, which the kernels take as zero. A bias that is
// present must hold one float per output channel.
const Tensor* checkedBias(OpContext& context, std::size_t index, int channels) {
    const Tensor* bias = context.optionalInput(index);
    if (bias != nullptr) {
        context.expectFloat(*bias, "bias");
        context.expectShape(*bias, {channels}, "bias");
    }
    return bias;
}

// Checks every shape before building a kernel, because run() is noexcept and indexes by the
// geometry alone. Options is the one part that differs in type between the two operators; the
// depthwise flag selects the filter layout.
template <typename Options>
std::unique_ptr<Kernel> prepareForward(OpContext& context, bool depthwise) {
    context.expectCounts(2, 3, 1);
    const Tensor& in = context.input(0);
    const Tensor& filter = context.input(1);
    const Tensor& out = context.output(0);
    checkNhwc(context, in, "input");
    checkNhwc(context, filter, "filter");
    const auto& options = context.requiredOptions<Options>();
    Geometry g{};
    g.batch = in.shape[0];
    g.inChannels = in.shape[3];
    g.outChannels = depthwise ? filter.shape[3] : filter.shape[0];
    // The order matters: the test for zero input channels comes before the remainder that divides
    // by them. A depthwise filter must give a whole number of outputs per input channel, so 3
    // channels in and 6 out pass, while 3 in and 7 out fail.
    if (depthwise ? (filter.shape[0] != 1 || g.inChannels == 0 || g.outChannels % g.inChannels != 0) : filter.shape[3] != g.inChannels)
        context.fail("has a filter " + shapeText(filter.shape) + " that does not fit its input " + shapeText(in.shape));
    const bool same = options.padding() == fb::Padding_SAME;
    if (options.padding() != fb::Padding_SAME && options.padding() != fb::Padding_VALID) context.fail("has an unknown padding");
    g.height = forwardAxis(context, same, in.shape[1], filter.shape[1], options.stride_h(), options.dilation_h_factor());
    g.width = forwardAxis(context, same, in.shape[2], filter.shape[2], options.stride_w(), options.dilation_w_factor());
    context.expectShape(out, {g.batch, g.height.out, g.width.out, g.outChannels}, "output");
    context.expectFloat(out, "output");
    const Tensor* bias = checkedBias(context, 2, g.outChannels);
    const ConvolutionBinding binding{g, in, filter, bias, out, context.activation(options.fused_activation_function())};
    // Dilation need not be tested, as it has no effect on a kernel of 1. With stride 1 as well
    // there is no padding under either mode, so output pixel p depends on input pixel p alone.
    const bool pointwise = g.height.kernel == 1 && g.width.kernel == 1 && g.height.stride == 1 && g.width.stride == 1;
    if (!depthwise && pointwise)
        return std::make_unique<PointwiseConvKernel>(binding);
    return std::make_unique<Conv2dKernel>(binding, depthwise);
}

}  // namespace

std::unique_ptr<Kernel> prepareConv2d(OpContext& context) { return prepareForward<fb::Conv2DOptions>(context, false); }

std::unique_ptr<Kernel> prepareDepthwiseConv2d(OpContext& context) {
    return prepareForward<fb::DepthwiseConv2DOptions>(context, true);
}

// The output size comes from the first input, not from a formula, because several sizes can fit.
// With VALID padding, a filter of 3 and stride 2, outputs of 7 and 8 both map back to an input of
// 3. It must be constant, since the geometry is fixed here and not in run().
std::unique_ptr<Kernel> prepareTransposeConv(OpContext& context) {
    context.expectCounts(3, 4, 1);
    const auto outputShape = context.constantIntegers(0, "output shape");
    const Tensor& filter = context.input(1);
    const Tensor& in = context.input(2);
    const Tensor& out = context.output(0);
    checkNhwc(context, in, "input");
    checkNhwc(context, filter, "filter");
    const auto& options = context.requiredOptions<fb::TransposeConvOptions>();
    if (outputShape.size() != 4) context.fail("needs an output shape of four entries");
    Shape shape;
    for (const auto value : outputShape) {
        // Bounds each entry before the narrowing cast, so the value stored is the value that was
        // checked.
        if (value < 0 || value > (1 << 24)) context.fail("has an output shape out of range");
        shape.push_back(static_cast<std::int32_t>(value));
    }
    context.expectShape(out, shape, "output");
    context.expectFloat(out, "output");
    if (filter.shape[3] != in.shape[3] || filter.shape[0] != shape[3] || shape[0] != in.shape[0])
        context.fail("has a filter " + shapeText(filter.shape) + " that does not fit its input " + shapeText(in.shape));
    const bool same = options.padding() == fb::Padding_SAME;
    if (options.padding() != fb::Padding_SAME && options.padding() != fb::Padding_VALID) context.fail("has an unknown padding");
    Geometry g{};
    g.batch = in.shape[0];
    g.inChannels = in.shape[3];
    g.outChannels = shape[3];
    // The forward convolution with this filter maps the output back onto the input.
    const Axis height = forwardAxis(context, same, shape[1], filter.shape[1], options.stride_h(), 1);
    const Axis width = forwardAxis(context, same, shape[2], filter.shape[2], options.stride_w(), 1);
    // Checked in the forward direction: the requested output, taken as a convolution's input, must
    // give exactly this operator's input size.
    if (height.out != in.shape[1] || width.out != in.shape[2]) context.fail("has an output shape that does not map back onto its input");
    // The sizes trade places, as the kernel's input is the forward convolution's output. The
    // leading padding is taken over as computed for the forward direction, and the kernel
    // subtracts it from output positions.
    g.height = {in.shape[1], shape[1], filter.shape[1], height.stride, 1, height.padBefore};
    g.width = {in.shape[2], shape[2], filter.shape[2], width.stride, 1, width.padBefore};
    const Tensor* bias = checkedBias(context, 3, g.outChannels);
    return std::make_unique<TransposeConvKernel>(ConvolutionBinding{g, in, filter, bias, out, context.activation(options.fused_activation_function())});
}

}  // namespace kestrane::tflite
