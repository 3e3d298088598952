// LSTM and UNIDIRECTIONAL_SEQUENCE_LSTM in float: the full cell with its optional coupled input gate,
// peepholes, layer normalisation and projection. The state lives in the two variable inputs, so it carries
// from one call to the next until the variables are reset.
#include "Kernels.hpp"

#include "../OpContext.hpp"

#include "kestrane/neural/Kernels.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::tflite {

namespace {

// Operand positions; the weights, peepholes, biases and norms run over the gates in the order below.
constexpr std::size_t kInput = 0;
// Each group is addressed as base plus gate number, so the input weights take positions 1 to 4 and
// the forget gate's is 2.
constexpr std::size_t kInputWeights = 1;
constexpr std::size_t kRecurrentWeights = 5;
constexpr std::size_t kPeephole = 9;  // input, forget, output gates only
constexpr std::size_t kBias = 12;
constexpr std::size_t kProjectionWeights = 16;
constexpr std::size_t kProjectionBias = 17;
constexpr std::size_t kHiddenState = 18;
constexpr std::size_t kCellState = 19;
// Positions 20 to 23, present only when the operator has 24 inputs.
constexpr std::size_t kLayerNorm = 20;

// These numbers index the operand groups, the arrays in Weights and the slices of gates_, so they
// must keep the operand order.
constexpr std::size_t kInputGate = 0;
constexpr std::size_t kForgetGate = 1;
constexpr std::size_t kCellGate = 2;
constexpr std::size_t kOutputGate = 3;

// Borrowed pointers into constant tensors; null means that the operand is absent and its step is
// skipped.
struct Weights {
    const float* input[4] = {};
    const float* recurrent[4] = {};
    const float* peephole[4] = {};  // cell gate has none
    const float* bias[4] = {};
    const float* layerNorm[4] = {};
    const float* projection = nullptr;
    const float* projectionBias = nullptr;
};

// Stays finite at the extremes: for x = -1000 the exponential overflows to infinity and the result
// is 0.
float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Steps the cell over time for each batch entry. A run writes the state tensors and the shared
// scratch buffers, so two runs of one kernel must not overlap.
class LstmKernel final : public Kernel {
public:
    struct Layout {
        int time;
        int batch;
        int inputSize;
        int cells;
        int outputs;
        bool timeMajor;
        // True when the input gate has no weights; it is then computed as one minus the forget
        // gate.
        bool cifg;
        // Zero turns this clip off, and the same holds for projectionClip.
        float cellClip;
        float projectionClip;
    };

    LstmKernel(Layout layout, Weights weights, const Tensor& in, const Tensor& out, const Tensor& hidden, const Tensor& cell, Activation activation)
        : l_(layout), w_(weights), in_(in), out_(out), hidden_(hidden), cell_(cell), activation_(activation),
          gates_(4 * static_cast<std::size_t>(layout.cells)), cellOutput_(static_cast<std::size_t>(layout.cells)),
          kernels_(ai::layers::activeKernels()) {}

    bool run() noexcept override {
        // Time must go upwards, since each step reads the state left by the one before.
        for (int t = 0; t < l_.time; ++t) {
            for (int b = 0; b < l_.batch; ++b) {
                // Only input and output depend on the memory order; the state is indexed by batch
                // entry alone. With time 5 and batch 2, t = 3 and b = 1 give row 7 when time comes
                // first and row 8 otherwise.
                const std::size_t row = l_.timeMajor ? static_cast<std::size_t>(t) * l_.batch + b : static_cast<std::size_t>(b) * l_.time + t;
                step(in_.as<float>() + row * l_.inputSize, hidden_.as<float>() + static_cast<std::size_t>(b) * l_.outputs,
                     cell_.as<float>() + static_cast<std::size_t>(b) * l_.cells, out_.as<float>() + row * l_.outputs);
            }
        }
        return true;
    }

private:
    // Each gate owns a slice of cells floats, so the four results can exist side by side within a
    // step.
    float* gate(std::size_t g) { return gates_.data() + g * static_cast<std::size_t>(l_.cells); }

    // Leaves the gate's weighted sum in its slice, before any sigmoid or activation. The order is
    // weights, peephole, normalisation, bias.
    void preActivation(std::size_t g, const float* x, const float* h, const float* c) {
        float* sum = gate(g);
        // The buffer still holds the previous step's values, so the first product must replace
        // them and the second add to the first; the last argument makes that difference.
        kernels_.matrixVector(w_.input[g], static_cast<std::size_t>(l_.inputSize), l_.cells, l_.inputSize, x, sum, false);
        kernels_.matrixVector(w_.recurrent[g], static_cast<std::size_t>(l_.outputs), l_.cells, l_.outputs, h, sum, true);
        if (w_.peephole[g] != nullptr) {
            for (int k = 0; k < l_.cells; ++k) sum[k] += w_.peephole[g][k] * c[k];
        }
        // Brings the sums to mean 0 and variance 1 across the cells, then scales each by its
        // weight. Sums 1 and 3 have mean 2 and variance 10 / 2 - 4 = 1, and become about -1 and 1
        // before the weights.
        if (w_.layerNorm[g] != nullptr) {
            double mean = 0.0;
            double square = 0.0;
            for (int k = 0; k < l_.cells; ++k) {
                mean += sum[k];
                square += static_cast<double>(sum[k]) * sum[k];
            }
            mean /= l_.cells;
            const double variance = square / l_.cells - mean * mean;
            // The small constant keeps the scale finite when all sums are equal and the variance
            // is 0.
            const auto scale = static_cast<float>(1.0 / std::sqrt(variance + 1e-8));
            for (int k = 0; k < l_.cells; ++k) sum[k] = (sum[k] - static_cast<float>(mean)) * scale * w_.layerNorm[g][k];
        }
        // The bias comes after the normalisation, which would otherwise subtract its mean again.
        for (int k = 0; k < l_.cells; ++k) sum[k] += w_.bias[g][k];
    }

    // Advances one batch entry by one time step, updating h and c in place.
    void step(const float* x, float* h, float* c, float* out) {
        // These gates must be computed before the loop below, because their peepholes read the old
        // cell state that it overwrites.
        preActivation(kForgetGate, x, h, c);
        preActivation(kCellGate, x, h, c);
        if (!l_.cifg) preActivation(kInputGate, x, h, c);
        float* f = gate(kForgetGate);
        float* z = gate(kCellGate);
        float* i = gate(kInputGate);
        for (int k = 0; k < l_.cells; ++k) {
            f[k] = sigmoid(f[k]);
            // In the coupled case a forget gate of 0.75 gives an input gate of 0.25, and the slice
            // needs no earlier content.
            i[k] = l_.cifg ? 1.0f - f[k] : sigmoid(i[k]);
            // With f 0.5, old state 2, i 0.25 and an activated z of 0.8, the new state is 1 + 0.2
            // = 1.2.
            float updated = f[k] * c[k] + i[k] * activation_.apply(z[k]);
            if (l_.cellClip > 0.0f) updated = std::clamp(updated, -l_.cellClip, l_.cellClip);
            c[k] = updated;
        }
        // Comes after the cell update so that its peephole sees the new state, but before h is
        // written, as it still needs the previous hidden state.
        preActivation(kOutputGate, x, h, c);
        const float* o = gate(kOutputGate);
        for (int k = 0; k < l_.cells; ++k) cellOutput_[static_cast<std::size_t>(k)] = sigmoid(o[k]) * activation_.apply(c[k]);
        if (w_.projection != nullptr) {
            // Writing straight into h is possible because the gates no longer need it and the
            // source is cellOutput_.
            kernels_.matrixVector(w_.projection, static_cast<std::size_t>(l_.cells), l_.outputs, l_.cells, cellOutput_.data(), h, false);
            for (int k = 0; k < l_.outputs; ++k) {
                float value = h[k] + (w_.projectionBias ? w_.projectionBias[k] : 0.0f);
                if (l_.projectionClip > 0.0f) value = std::clamp(value, -l_.projectionClip, l_.projectionClip);
                h[k] = value;
            }
        } else {
            // Fits because prepareLstm refuses a missing projection unless outputs equals cells.
            std::copy(cellOutput_.begin(), cellOutput_.end(), h);
        }
        std::copy(h, h + l_.outputs, out);
    }

    Layout l_;
    Weights w_;
    // The tensors are held by reference and must outlive the kernel; the data pointers are fetched
    // anew in each run.
    const Tensor& in_;
    const Tensor& out_;
    const Tensor& hidden_;
    const Tensor& cell_;
    Activation activation_;
    // Scratch space allocated once in the constructor, so stepping does not resize any vector.
    std::vector<float> gates_;
    std::vector<float> cellOutput_;
    const ai::layers::KernelSet& kernels_;
};

// Returns null for an absent optional operand. The check for a constant matters because the kernel
// keeps the raw pointer.
const float* constantOf(OpContext& context, std::size_t index, const Shape& shape, bool required) {
    const Tensor* tensor = context.optionalInput(index);
    if (tensor == nullptr) {
        if (required) context.fail("leaves out its required input " + std::to_string(index));
        return nullptr;
    }
    context.expectFloat(*tensor, "weights");
    context.expectShape(*tensor, shape, "weights");
    context.expectConstant(*tensor, "weights");
    return tensor->as<float>();
}

struct Options {
    std::int8_t activation;
    float cellClip;
    float projectionClip;
    bool timeMajor;
};

// Brings two option tables into one form. The single-step table has no time order, and with one
// time step either order gives the same row.
Options readOptions(OpContext& context, bool sequence) {
    if (sequence) {
        const auto& options = context.requiredOptions<fb::UnidirectionalSequenceLSTMOptions>();
        if (options.diagonal_recurrent_tensors()) context.fail("uses diagonal recurrent weights, which are not supported");
        return {options.fused_activation_function(), options.cell_clip(), options.proj_clip(), options.time_major()};
    }
    const auto& options = context.requiredOptions<fb::LSTMOptions>();
    if (options.kernel_type() != 0) context.fail("uses the basic kernel, which is not supported");
    return {options.fused_activation_function(), options.cell_clip(), options.proj_clip(), true};
}

}  // namespace

std::unique_ptr<Kernel> prepareLstm(OpContext& context) {
    // Code 44 selects the sequence form with its time axis; other codes are read as the
    // single-step form.
    const bool sequence = context.code() == 44;
    if (context.inputCount() != 20 && context.inputCount() != 24) context.fail("has " + std::to_string(context.inputCount()) + " inputs, expected 20 or 24");
    context.expectCounts(context.inputCount(), context.inputCount(), 1);
    const Options options = readOptions(context, sequence);
    // Zero passes, as it means no clipping; negative, infinite and NaN values are refused.
    if (!std::isfinite(options.cellClip) || options.cellClip < 0.0f || !std::isfinite(options.projectionClip) || options.projectionClip < 0.0f)
        context.fail("has a clip that is not a positive number");
    const Tensor& in = context.input(kInput);
    const Tensor& out = context.output(0);
    context.expectFloat(in, "input");
    context.expectFloat(out, "output");
    // Sizes are taken from the output gate because its weights are always required, while those of
    // the input gate may be left out.
    const Tensor& outputWeights = context.input(kInputWeights + kOutputGate);
    const Tensor& recurrentOutput = context.input(kRecurrentWeights + kOutputGate);
    if (outputWeights.shape.size() != 2 || recurrentOutput.shape.size() != 2) context.fail("needs weights of rank 2");
    LstmKernel::Layout layout{};
    layout.cells = outputWeights.shape[0];
    layout.inputSize = outputWeights.shape[1];
    layout.outputs = recurrentOutput.shape[1];
    layout.timeMajor = options.timeMajor;
    layout.cellClip = options.cellClip;
    layout.projectionClip = options.projectionClip;
    if (sequence) {
        if (in.shape.size() != 3 || in.shape[2] != layout.inputSize) context.fail("needs an input of shape [time, batch, features] or [batch, time, features]");
        // An input of [5,2,8] is 5 steps of 2 entries when time comes first, and 2 steps of 5
        // entries otherwise.
        layout.time = options.timeMajor ? in.shape[0] : in.shape[1];
        layout.batch = options.timeMajor ? in.shape[1] : in.shape[0];
        context.expectShape(out, {in.shape[0], in.shape[1], layout.outputs}, "output");
    } else {
        if (in.shape.size() != 2 || in.shape[1] != layout.inputSize) context.fail("needs an input of shape [batch, features]");
        layout.time = 1;
        layout.batch = in.shape[0];
        context.expectShape(out, {layout.batch, layout.outputs}, "output");
    }
    // The presence of the input weights decides whether the gate is coupled, and the recurrent
    // weights must agree.
    const bool hasInputGate = context.optionalInput(kInputWeights) != nullptr;
    if (hasInputGate != (context.optionalInput(kRecurrentWeights) != nullptr)) context.fail("has only one of the input gate's weights");
    layout.cifg = !hasInputGate;
    const Shape inputShape{layout.cells, layout.inputSize};
    const Shape recurrentShape{layout.cells, layout.outputs};
    const Shape vector{layout.cells};
    Weights w;
    for (std::size_t g = 0; g < 4; ++g) {
        const bool required = g != kInputGate || hasInputGate;
        w.input[g] = constantOf(context, kInputWeights + g, inputShape, required);
        w.recurrent[g] = constantOf(context, kRecurrentWeights + g, recurrentShape, required);
        w.bias[g] = constantOf(context, kBias + g, vector, required);
    }
    // A coupled gate never runs preActivation, so these operands would have no effect; they are
    // refused instead of ignored.
    if (layout.cifg && (context.optionalInput(kBias) != nullptr || context.optionalInput(kPeephole) != nullptr))
        context.fail("couples its input gate but still has its bias or peephole");
    w.peephole[kInputGate] = constantOf(context, kPeephole, vector, false);
    w.peephole[kForgetGate] = constantOf(context, kPeephole + 1, vector, false);
    w.peephole[kOutputGate] = constantOf(context, kPeephole + 2, vector, false);
    // The forget and output peepholes come together or not at all, and one for the input gate
    // needs the other two.
    if ((w.peephole[kForgetGate] == nullptr) != (w.peephole[kOutputGate] == nullptr) || (w.peephole[kInputGate] && !w.peephole[kForgetGate]))
        context.fail("has an incomplete set of peepholes");
    w.projection = constantOf(context, kProjectionWeights, {layout.outputs, layout.cells}, false);
    w.projectionBias = constantOf(context, kProjectionBias, {layout.outputs}, false);
    // Without a projection the cell output becomes the hidden state directly, so the sizes must be
    // equal and a projection bias has nothing to act on.
    if (w.projection == nullptr && (w.projectionBias != nullptr || layout.outputs != layout.cells))
        context.fail("has no projection but an output size other than its cell count");
    // The forget gate's norm decides for all: once it is there, the other gates in use need theirs
    // too. The count is tested first because the shorter form has no such positions.
    if (context.inputCount() == 24 && context.optionalInput(kLayerNorm + kForgetGate) != nullptr) {
        for (std::size_t g = 0; g < 4; ++g) w.layerNorm[g] = constantOf(context, kLayerNorm + g, vector, g != kInputGate || hasInputGate);
    }
    const Tensor& hidden = context.input(kHiddenState);
    const Tensor& cell = context.input(kCellState);
    for (const Tensor* state : {&hidden, &cell}) {
        if (!state->isVariable) context.fail("needs its state inputs to be variables");
        context.expectFloat(*state, "state");
    }
    // Only the element count is compared, not the shape. For batch 2, 3 outputs and 4 cells, the
    // states need 6 and 8 elements.
    if (hidden.elementCount != static_cast<std::size_t>(layout.batch) * static_cast<std::size_t>(layout.outputs) ||
        cell.elementCount != static_cast<std::size_t>(layout.batch) * static_cast<std::size_t>(layout.cells))
        context.fail("has state variables of the wrong size");
    return std::make_unique<LstmKernel>(layout, w, in, out, hidden, cell, context.activation(options.activation));
}

}  // namespace kestrane::tflite
