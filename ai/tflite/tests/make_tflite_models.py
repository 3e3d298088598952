"""Writes the interpreter's test models into the folder given: one or more per operator with inputs and the
answers numpy computes in double precision (cases.json), LSTMs whose state carries across calls, and a table
of corrupted files with the refusal each must meet (corrupt.json)."""

import json
import sys
from pathlib import Path

import numpy as np

from tflite_writer import ModelWriter, options

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
rng = np.random.default_rng(51)
cases = []
NONE, RELU, RELU_N1_TO_1, RELU6, TANH = 0, 1, 2, 3, 4


def r(*shape, low=-1.0, high=1.0):
    return rng.uniform(low, high, size=shape).astype(np.float32)


def save(name, writer, graph_inputs, graph_outputs, steps):
    """steps: list of (reset, {tensor: input array}, {tensor: expected array})."""
    (out / (name + ".tflite")).write_bytes(writer.build(graph_inputs, graph_outputs))
    cases.append({"name": name, "model": name + ".tflite", "steps": [
        {"reset": reset,
         "inputs": {str(k): np.asarray(v).ravel().tolist() for k, v in ins.items()},
         "outputs": {str(k): np.asarray(v, dtype=np.float64).ravel().tolist() for k, v in outs.items()}}
        for reset, ins, outs in steps]})


def single(name, op, inputs, expected, dtype="float32", opts=None, constants=(), out_dtype=None, version=1):
    """A model of one operator; inputs are arrays (graph inputs) unless their position is in `constants`."""
    w = ModelWriter()
    indices, feeds = [], {}
    for position, value in enumerate(inputs):
        value = np.asarray(value)
        if position in constants:
            indices.append(w.constant(value))
        else:
            indices.append(w.tensor(value.shape, str(value.dtype)))
            feeds[indices[-1]] = value
    outputs = []
    for e in (expected if isinstance(expected, list) else [expected]):
        outputs.append(w.tensor(np.shape(e), out_dtype or dtype))
    w.op(op, indices, outputs, opts, version=version)
    save(name, w, list(feeds), outputs, [(False, feeds, dict(zip(outputs, expected if isinstance(expected, list) else [expected])))])


def act(x, fused):
    return {NONE: x, RELU: np.maximum(x, 0), RELU_N1_TO_1: np.clip(x, -1, 1), RELU6: np.clip(x, 0, 6), TANH: np.tanh(x)}[fused]


f64 = lambda a: np.asarray(a, dtype=np.float64)

# Elementwise pairs, broadcast.
a, b = r(2, 3, 4), r(4)
single("add_broadcast_relu", "ADD", [a, b], act(f64(a) + b, RELU), opts=options("ADD", fused_activation_function=RELU))
a, b = r(2, 1, 4), r(3, 1)
single("sub_broadcast", "SUB", [a, b], f64(a) - b)
a, b = r(3, 4), r(1)
single("mul_scalar_tanh", "MUL", [a, b], act(f64(a) * b, TANH), opts=options("MUL", fused_activation_function=TANH))
a, b = r(2, 4), r(2, 4, low=0.5, high=2.0)
single("div", "DIV", [a, b], f64(a) / b)
a, b = r(2, 4), r(1, 4)
single("squared_difference", "SQUARED_DIFFERENCE", [a, b], (f64(a) - b) ** 2)
single("maximum", "MAXIMUM", [a, b], np.maximum(f64(a), b))
single("minimum", "MINIMUM", [a, b], np.minimum(f64(a), b))
ia, ib = rng.integers(-50, 50, size=(2, 3)).astype(np.int32), rng.integers(-50, 50, size=(3,)).astype(np.int32)
single("add_int32", "ADD", [ia, ib], ia + ib, dtype="int32")

# Elementwise single inputs.
x = r(2, 5, low=-3, high=3)
positive = r(2, 5, low=0.1, high=4)
for op, value, fn in [("LOGISTIC", x, lambda v: 1 / (1 + np.exp(-v))), ("TANH", x, np.tanh), ("RELU", x, lambda v: np.maximum(v, 0)),
                      ("RSQRT", positive, lambda v: 1 / np.sqrt(v)), ("SQRT", positive, np.sqrt), ("LOG", positive, np.log),
                      ("EXP", x, np.exp), ("ABS", x, np.abs), ("NEG", x, np.negative)]:
    single(op.lower(), op, [value], fn(f64(value)))
single("leaky_relu", "LEAKY_RELU", [x], np.where(x >= 0, f64(x), 0.2 * f64(x)), opts=options("LEAKY_RELU", alpha=0.2))
logits = r(2, 5, low=-4, high=4)
e = np.exp(1.5 * (f64(logits) - logits.max(axis=1, keepdims=True)))
single("softmax", "SOFTMAX", [logits], e / e.sum(axis=1, keepdims=True), opts=options("SOFTMAX", beta=1.5))
xf = r(2, 3, low=-9, high=9)
single("cast_float_to_int", "CAST", [xf], np.trunc(xf).astype(np.int64), out_dtype="int32")
single("cast_int_to_float", "CAST", [ia], ia.astype(np.float64), out_dtype="float32")

# Fully connected: plain with bias and activation, keeping dimensions, and narrow weights dequantized at load.
x, wts, bias = r(2, 6), r(4, 6), r(4)
single("fully_connected_relu6", "FULLY_CONNECTED", [x, wts, bias], act(f64(x) @ wts.T + bias, RELU6), constants=(1, 2),
       opts=options("FULLY_CONNECTED", fused_activation_function=RELU6))
x3 = r(2, 3, 6)
single("fully_connected_keep_dims", "FULLY_CONNECTED", [x3, wts, bias], f64(x3) @ wts.T + bias, constants=(1, 2),
       opts=options("FULLY_CONNECTED", keep_num_dims=True), version=5)

w = ModelWriter()
q = rng.integers(-127, 128, size=(4, 6)).astype(np.int8)
scales = np.array([0.01, 0.02, 0.03, 0.04], dtype=np.float32)
zero = [0, 1, -2, 3]
wq = w.constant(q, "int8", quantization={"scale": scales.tolist(), "zero_point": zero, "axis": 0})
xi = w.tensor((2, 6))
yi = w.tensor((2, 4))
w.op("FULLY_CONNECTED", [xi, wq, -1], [yi], version=3)
dequantized = (q.astype(np.float64) - np.array(zero)[:, None]) * scales.astype(np.float64)[:, None]
save("fully_connected_int8_weights", w, [xi], [yi], [(False, {xi: x}, {yi: f64(x) @ dequantized.T})])

w = ModelWriter()
half = r(4, 6).astype(np.float16)
wh = w.constant(half, "float16")
wf = w.tensor((4, 6))
xi = w.tensor((2, 6))
yi = w.tensor((2, 4))
w.op("DEQUANTIZE", [wh], [wf], version=3)
w.op("FULLY_CONNECTED", [xi, wf], [yi])
save("fully_connected_float16_weights", w, [xi], [yi], [(False, {xi: x}, {yi: f64(x) @ half.astype(np.float64).T})])

# Layout operators.
a, b = r(2, 3), r(2, 2)
single("concatenation", "CONCATENATION", [a, b], np.concatenate([a, b], axis=1), opts=options("CONCATENATION", axis=-1))
x = r(2, 3, 4)
single("reshape_inferred", "RESHAPE", [x, np.array([-1, 3], dtype=np.int32)], x.reshape(-1, 3), constants=(1,))
s = r(1, 3, 1, 2)
# An empty list of axes, which TensorFlow Lite asks for, means every axis of size 1.
single("squeeze", "SQUEEZE", [s], s.reshape(3, 2), opts=options("SQUEEZE", squeeze_dims=[]))
single("expand_dims", "EXPAND_DIMS", [x, np.array([-1], dtype=np.int32)], x[..., None], constants=(1,))
single("transpose", "TRANSPOSE", [x, np.array([2, 0, 1], dtype=np.int32)], x.transpose(2, 0, 1), constants=(1,))
m = r(4, 6)
single("strided_slice_negative_stride", "STRIDED_SLICE",
       [m, np.array([1, -1], np.int32), np.array([4, 0], np.int32), np.array([2, -2], np.int32)], m[1:4:2, -1:0:-2], constants=(1, 2, 3))
single("strided_slice_masks", "STRIDED_SLICE",
       [m, np.array([2, 1], np.int32), np.array([0, 5], np.int32), np.array([1, 1], np.int32)], m[2, 1:], constants=(1, 2, 3),
       opts=options("STRIDED_SLICE", shrink_axis_mask=1, end_mask=2))
single("slice", "SLICE", [x, np.array([1, 0, 1], np.int32), np.array([1, -1, 2], np.int32)], x[1:2, :, 1:3], constants=(1, 2))
pieces = np.split(m, 3, axis=1)
single("split", "SPLIT", [np.array(1, np.int32), m], pieces, constants=(0,), opts=options("SPLIT", num_splits=3))
single("split_v", "SPLIT_V", [m, np.array([1, -1, 2], np.int32), np.array(1, np.int32)], [m[:, :1], m[:, 1:4], m[:, 4:]],
       constants=(1, 2), opts=options("SPLIT_V", num_splits=3))
p, q2 = r(2, 3), r(2, 3)
single("pack", "PACK", [p, q2], np.stack([p, q2], axis=1), opts=options("PACK", values_count=2, axis=1))
single("unpack", "UNPACK", [x], [x[0], x[1]], opts=options("UNPACK", num=2, axis=0))
single("pad", "PAD", [x, np.array([[0, 1], [2, 0], [1, 1]], np.int32)], np.pad(x, [(0, 1), (2, 0), (1, 1)]), constants=(1,))
table = r(3, 5)
single("gather", "GATHER", [table, np.array([[4, 0], [2, 2]], np.int32)], table[:, [[4, 0], [2, 2]]], constants=(1,),
       opts=options("GATHER", axis=1))
single("mean_keep_dims", "MEAN", [x, np.array([1], np.int32)], f64(x).mean(axis=1, keepdims=True), constants=(1,),
       opts=options("MEAN", keep_dims=True))
single("sum", "SUM", [x, np.array([0, -1], np.int32)], f64(x).sum(axis=(0, 2)), constants=(1,))


# Convolutions, against direct loops.
def conv2d(x, w, bias, stride, dilation, same):
    n, h, wd, _ = x.shape
    co, kh, kw, _ = w.shape
    eh, ew = (kh - 1) * dilation + 1, (kw - 1) * dilation + 1
    oh = -(-h // stride) if same else -(-(h - eh + 1) // stride)
    ow = -(-wd // stride) if same else -(-(wd - ew + 1) // stride)
    ph = max((oh - 1) * stride + eh - h, 0) // 2 if same else 0
    pw = max((ow - 1) * stride + ew - wd, 0) // 2 if same else 0
    y = np.zeros((n, oh, ow, co)) + bias
    for i in range(oh):
        for j in range(ow):
            for a_ in range(kh):
                for b_ in range(kw):
                    yi_, xj = i * stride + a_ * dilation - ph, j * stride + b_ * dilation - pw
                    if 0 <= yi_ < h and 0 <= xj < wd:
                        y[:, i, j, :] += f64(x[:, yi_, xj, :]) @ f64(w[:, a_, b_, :]).T
    return y


img = r(1, 5, 6, 3)
filt, fb = r(4, 3, 3, 3), r(4)
single("conv_2d_same_stride", "CONV_2D", [img, filt, fb], act(conv2d(img, filt, fb, 2, 1, True), RELU), constants=(1, 2),
       opts=options("CONV_2D", padding=0, stride_w=2, stride_h=2, fused_activation_function=RELU))
single("conv_2d_valid_dilated", "CONV_2D", [img, filt, fb], conv2d(img, filt, fb, 1, 2, False), constants=(1, 2),
       opts=options("CONV_2D", padding=1, stride_w=1, stride_h=1, dilation_w_factor=2, dilation_h_factor=2), version=2)
dfilt, dbias = r(1, 2, 2, 6), r(6)
expanded = np.zeros((6, 2, 2, 3))
for c in range(6):
    expanded[c, :, :, c // 2] = dfilt[0, :, :, c]
single("depthwise_conv_2d", "DEPTHWISE_CONV_2D", [img, dfilt, dbias], conv2d(img, expanded, dbias, 1, 1, True), constants=(1, 2),
       opts=options("DEPTHWISE_CONV_2D", padding=0, stride_w=1, stride_h=1, depth_multiplier=2))

small = r(1, 3, 3, 2)
tfilt, tbias = r(4, 3, 3, 2), r(4)
out_shape = (1, 6, 6, 4)
ph_ = max((3 - 1) * 2 + 3 - 6, 0) // 2
ty = np.zeros(out_shape) + tbias
for i in range(3):
    for j in range(3):
        for a_ in range(3):
            for b_ in range(3):
                oy, ox = i * 2 + a_ - ph_, j * 2 + b_ - ph_
                if 0 <= oy < 6 and 0 <= ox < 6:
                    ty[0, oy, ox, :] += f64(tfilt[:, a_, b_, :]) @ f64(small[0, i, j, :])
single("transpose_conv", "TRANSPOSE_CONV", [np.array(out_shape, np.int32), tfilt, small, tbias], ty, constants=(0, 1, 3),
       opts=options("TRANSPOSE_CONV", padding=0, stride_w=2, stride_h=2), version=3)
single("transpose_conv_without_bias", "TRANSPOSE_CONV", [np.array(out_shape, np.int32), tfilt, small], ty - tbias,
       constants=(0, 1), opts=options("TRANSPOSE_CONV", padding=0, stride_w=2, stride_h=2))


# LSTMs: variable state across calls and after a reset.
def lstm_reference(xs, weights, h, c, cifg=False, peephole=False, layer_norm=False, projection=None, cell_clip=0.0):
    Wi, Wf, Wc, Wo, Ri, Rf, Rc, Ro, bi, bf, bc, bo, pi, pf, po, li, lf, lc, lo = weights
    sig = lambda v: 1 / (1 + np.exp(-v))

    def norm(v, coeff):
        if not layer_norm:
            return v
        return (v - v.mean()) / np.sqrt(v.var() + 1e-8) * coeff

    outs = []
    for x in xs:
        f = sig(norm(Wf @ x + Rf @ h + (pf * c if peephole else 0), lf) + bf)
        i = 1 - f if cifg else sig(norm(Wi @ x + Ri @ h + (pi * c if peephole else 0), li) + bi)
        z = np.tanh(norm(Wc @ x + Rc @ h, lc) + bc)
        c = f * c + i * z
        if cell_clip > 0:
            c = np.clip(c, -cell_clip, cell_clip)
        o = sig(norm(Wo @ x + Ro @ h + (po * c if peephole else 0), lo) + bo)
        m = o * np.tanh(c)
        h = projection[0] @ m + projection[1] if projection is not None else m
        outs.append(h)
    return np.array(outs), h, c


def add_lstm(w, code, xi, n_input, cells, outputs, time, cifg=False, peephole=False, layer_norm=False, project=False,
             cell_clip=0.0, spread=0.5):
    """An LSTM operator on tensor xi with random weights in [-spread, spread]; its output tensor and a function
    of (inputs, h, c) giving numpy's (outputs, h, c)."""
    shapes = [(cells, n_input)] * 4 + [(cells, outputs)] * 4 + [(cells,)] * 4
    arrays = [r(*s, low=-spread, high=spread) for s in shapes]
    peep = [r(cells, low=-0.5, high=0.5) for _ in range(3)]
    norms = [r(cells, low=0.5, high=1.5) for _ in range(4)]
    proj = (r(outputs, cells, low=-0.5, high=0.5), r(outputs, low=-0.1, high=0.1)) if project else None
    sequence = code == "UNIDIRECTIONAL_SEQUENCE_LSTM"
    inputs = [xi]
    for k in range(4):
        inputs.append(-1 if cifg and k == 0 else w.constant(arrays[k]))
    for k in range(4):
        inputs.append(-1 if cifg and k == 0 else w.constant(arrays[4 + k]))
    for k in range(3):
        inputs.append(w.constant(peep[k]) if peephole and not (cifg and k == 0) else -1)
    for k in range(4):
        inputs.append(-1 if cifg and k == 0 else w.constant(arrays[8 + k]))
    inputs += [w.constant(proj[0]), w.constant(proj[1])] if project else [-1, -1]
    hidden = w.tensor((1, outputs), variable=True, name="hidden")
    cell = w.tensor((1, cells), variable=True, name="cell")
    inputs += [hidden, cell]
    if layer_norm:
        inputs += [-1 if cifg and k == 0 else w.constant(norms[k]) for k in range(4)]
    yi = w.tensor((time, 1, outputs) if sequence else (1, outputs), name="output")
    if sequence:
        opts = options(code, fused_activation_function=TANH, cell_clip=cell_clip, time_major=True)
    else:
        opts = options(code, fused_activation_function=TANH, cell_clip=cell_clip)
    w.op(code, inputs, [yi], opts)
    weights = [f64(v) for v in arrays[:4]] + [f64(v) for v in arrays[4:8]] + [f64(v) for v in arrays[8:]] + \
              [f64(v) for v in peep] + [f64(v) for v in norms]
    projection = (f64(proj[0]), f64(proj[1])) if project else None
    return yi, lambda xs, h, c: lstm_reference(xs, weights, h, c, cifg, peephole, layer_norm, projection, cell_clip)


def save_recurrent(name, w, xi, yi, x_shape, n_input, run, state):
    """Two calls whose state carries over, then the first call again after a reset, against `run`."""
    calls = [r(x_shape[0], n_input) for _ in range(2)]
    steps = []
    for xs in calls:
        ys, state = run(f64(xs), state)
        steps.append((False, {xi: xs.reshape(x_shape)}, {yi: ys}))
    steps.append((True, steps[0][1], steps[0][2]))
    save(name, w, [xi], [yi], steps)


def lstm_model(name, code, n_input, cells, outputs, time, **flags):
    w = ModelWriter()
    x_shape = (time, 1, n_input) if code == "UNIDIRECTIONAL_SEQUENCE_LSTM" else (1, n_input)
    xi = w.tensor(x_shape, name="input")
    yi, reference = add_lstm(w, code, xi, n_input, cells, outputs, time, **flags)

    def run(xs, state):
        ys, h, c = reference(xs, *state)
        return ys, (h, c)

    save_recurrent(name, w, xi, yi, x_shape, n_input, run, (np.zeros(outputs), np.zeros(cells)))


lstm_model("sequence_lstm_state", "UNIDIRECTIONAL_SEQUENCE_LSTM", 4, 5, 5, 3)
lstm_model("lstm_cifg_peephole_projection_norm", "LSTM", 3, 6, 4, 1, cifg=True, peephole=True, layer_norm=True, project=True,
           cell_clip=3.0)
lstm_model("lstm_full_peephole", "LSTM", 3, 4, 4, 1, peephole=True, layer_norm=True)

# A mask estimator of speech-model size, one 257-bin frame per call: two stacked 128-unit LSTMs and a dense
# sigmoid layer whose mask scales the frame.
def speech_mask_model():
    bins, units = 257, 128
    w = ModelWriter()
    xi = w.tensor((1, 1, bins), name="magnitude")
    first, first_reference = add_lstm(w, "UNIDIRECTIONAL_SEQUENCE_LSTM", xi, bins, units, units, 1, spread=0.1)
    second, second_reference = add_lstm(w, "UNIDIRECTIONAL_SEQUENCE_LSTM", first, units, units, units, 1, spread=0.1)
    dense_weights, dense_bias = r(bins, units, low=-0.2, high=0.2), r(bins, low=-0.1, high=0.1)
    logits = w.tensor((1, bins))
    w.op("FULLY_CONNECTED", [second, w.constant(dense_weights), w.constant(dense_bias)], [logits])
    mask = w.tensor((1, bins))
    w.op("LOGISTIC", [logits], [mask])
    yi = w.tensor((1, 1, bins), name="masked")
    w.op("MUL", [xi, mask], [yi])

    def run(xs, state):
        h1, c1, h2, c2 = state
        hs, h1, c1 = first_reference(xs, h1, c1)
        ys, h2, c2 = second_reference(hs, h2, c2)
        masked = xs * (1 / (1 + np.exp(-(ys @ f64(dense_weights).T + dense_bias))))
        return masked, (h1, c1, h2, c2)

    save_recurrent("speech_mask_lstm", w, xi, yi, (1, 1, bins), bins, run, tuple(np.zeros(units) for _ in range(4)))


speech_mask_model()


# The two stages of a DTLN noise suppressor of the published size as a converter writes them: each stage's two
# 128-unit LSTMs spelled out in FULLY_CONNECTED, SPLIT and element-wise operators, their states a graph input and
# output of shape [1, 2, 128, 2]; the first stage maps a 257-bin magnitude to its mask, the second a 512-sample
# frame through a 1x1 CONV_2D encoder, a layer normalisation, the LSTMs, a mask and a 1x1 CONV_2D decoder. In the
# int8 forms every FULLY_CONNECTED and CONV_2D weight is stored int8 with one symmetric scale, as dynamic-range
# quantisation writes them.
class DtlnStage:
    units = 128

    def __init__(self, int8):
        self.w = ModelWriter()
        self.int8 = int8
        self.reference = []  # numpy steps: functions of (values, states) giving (values, states)

    def weights(self, shape, spread):
        """A weight constant and its float64 value as the interpreter must see it."""
        values = r(*shape, low=-spread, high=spread)
        if not self.int8:
            return self.w.constant(values), f64(values)
        scale = np.float32(np.abs(values).max() / 127)
        q = np.clip(np.round(values / scale), -127, 127).astype(np.int8)
        return self.w.constant(q, "int8", quantization={"scale": [float(scale)], "zero_point": [0]}), f64(q) * f64(scale)

    def op(self, name, inputs, shape, opts=None, count=1, dtype="float32"):
        outputs = [self.w.tensor(shape, dtype) for _ in range(count)]
        self.w.op(name, inputs, outputs, opts)
        return outputs if count > 1 else outputs[0]

    def dense(self, x, n_in, n_out, bias=True, spread=0.1):
        wi, wv = self.weights((n_out, n_in), spread)
        bv = r(n_out, low=-0.1, high=0.1)
        y = self.op("FULLY_CONNECTED", [x, wi, self.w.constant(bv) if bias else -1], (1, n_out))
        return y, lambda v: v @ wv.T + (f64(bv) if bias else 0)

    def conv1x1(self, x, n_in, n_out):
        wi, wv = self.weights((n_out, 1, 1, n_in), 0.1)
        y = self.op("CONV_2D", [x, wi, self.w.constant(np.zeros(n_out, np.float32))], (1, 1, 1, n_out),
                    options("CONV_2D", padding=1, stride_w=1, stride_h=1))
        return y, lambda v: v @ wv[:, 0, 0, :].T

    def state(self, states, layer, part):
        begin = self.w.constant(np.array([0, layer, 0, part], np.int32))
        end = self.w.constant(np.array([1, layer + 1, self.units, part + 1], np.int32))
        return self.op("STRIDED_SLICE", [states, begin, end, self.w.constant(np.ones(4, np.int32))], (1, self.units),
                       options("STRIDED_SLICE", shrink_axis_mask=0b1010))

    def lstm(self, x, n_in, h, c):
        """One LSTM step as Keras's cell: gates i, f, c, o from x and h; the new h and c and numpy's step."""
        n = self.units
        gx, ref_x = self.dense(x, n_in, 4 * n)
        gh, ref_h = self.dense(h, n, 4 * n, bias=False)
        gates = self.op("ADD", [gx, gh], (1, 4 * n))
        i, f, z, o = self.op("SPLIT", [self.w.constant(np.array(1, np.int32)), gates], (1, n), options("SPLIT", num_splits=4), 4)
        i, f, o = (self.op("LOGISTIC", [g], (1, n)) for g in (i, f, o))
        z = self.op("TANH", [z], (1, n))
        c_new = self.op("ADD", [self.op("MUL", [f, c], (1, n)), self.op("MUL", [i, z], (1, n))], (1, n))
        h_new = self.op("MUL", [o, self.op("TANH", [c_new], (1, n))], (1, n))
        sig = lambda v: 1 / (1 + np.exp(-v))

        def step(v, hv, cv):
            g = ref_x(v) + ref_h(hv)
            gi, gf, gz, go = np.split(g, 4, axis=-1)
            cv = sig(gf) * cv + sig(gi) * np.tanh(gz)
            return sig(go) * np.tanh(cv), cv

        return h_new, c_new, step

    def separation(self, x, n_in, states, n_out):
        """Two LSTMs and a sigmoid dense mask; the mask, the new states' tensor and numpy's function."""
        n = self.units
        h0, c0, h1, c1 = (self.state(states, layer, part) for layer in (0, 1) for part in (0, 1))
        h0n, c0n, first = self.lstm(x, n_in, h0, c0)
        h1n, c1n, second = self.lstm(h0n, n, h1, c1)
        logits, ref_mask = self.dense(h1n, n, n_out)
        mask = self.op("LOGISTIC", [logits], (1, n_out))
        hs = self.op("RESHAPE", [self.op("PACK", [h0n, h1n], (2, 1, n), options("PACK", values_count=2, axis=0))], (1, 2, n),
                     options("RESHAPE", new_shape=[1, 2, n]))
        cs = self.op("RESHAPE", [self.op("PACK", [c0n, c1n], (2, 1, n), options("PACK", values_count=2, axis=0))], (1, 2, n),
                     options("RESHAPE", new_shape=[1, 2, n]))
        states_out = self.op("PACK", [hs, cs], (1, 2, n, 2), options("PACK", values_count=2, axis=3))

        def run(v, s):
            a, ca = first(v, s[:, 0, :, 0], s[:, 0, :, 1])
            b, cb = second(a, s[:, 1, :, 0], s[:, 1, :, 1])
            new = np.stack([np.stack([a, b], axis=1), np.stack([ca, cb], axis=1)], axis=-1)
            return 1 / (1 + np.exp(-ref_mask(b))), new

        return mask, states_out, run

    def save(self, name, graph_in, states, graph_out, states_out, shape, run):
        """Two calls, the second from the states the first left."""
        steps, s = [], np.zeros((1, 2, self.units, 2))
        for _ in range(2):
            x = r(*shape)
            y, s_new = run(f64(x), s)
            steps.append((False, {graph_in: x, states: s.astype(np.float32)}, {graph_out: y.reshape(shape), states_out: s_new}))
            s = s_new.astype(np.float32)
        save(name, self.w, [graph_in, states], [graph_out, states_out], steps)


def dtln_first_stage(int8):
    stage = DtlnStage(int8)
    bins, n = 257, stage.units
    xi = stage.w.tensor((1, 1, bins), name="magnitude")
    si = stage.w.tensor((1, 2, n, 2), name="states_in")
    x = stage.op("RESHAPE", [xi], (1, bins), options("RESHAPE", new_shape=[1, bins]))
    mask, so, separate = stage.separation(x, bins, si, bins)
    yi = stage.op("RESHAPE", [mask], (1, 1, bins), options("RESHAPE", new_shape=[1, 1, bins]))
    stage.save("dtln_stage1" + ("_int8" if int8 else ""), xi, si, yi, so, (1, 1, bins), lambda v, s: separate(v[0], s))


def dtln_second_stage(int8):
    stage = DtlnStage(int8)
    frame, encoded, n = 512, 256, stage.units
    xi = stage.w.tensor((1, 1, frame), name="frame")
    si = stage.w.tensor((1, 2, n, 2), name="states_in")
    x = stage.op("RESHAPE", [xi], (1, 1, 1, frame), options("RESHAPE", new_shape=[1, 1, 1, frame]))
    e4, encode = stage.conv1x1(x, frame, encoded)
    e = stage.op("RESHAPE", [e4], (1, encoded), options("RESHAPE", new_shape=[1, encoded]))
    axis = stage.w.constant(np.array([-1], np.int32))
    mean = stage.op("MEAN", [e, axis], (1, 1), options("MEAN", keep_dims=True))
    centred = stage.op("SUB", [e, mean], (1, encoded))
    variance = stage.op("MEAN", [stage.op("MUL", [centred, centred], (1, encoded)), axis], (1, 1), options("MEAN", keep_dims=True))
    deviation = stage.op("SQRT", [stage.op("ADD", [variance, stage.w.constant(np.full((1,), 1e-7, np.float32))], (1, 1))], (1, 1))
    gamma, beta = r(encoded, low=0.5, high=1.5), r(encoded, low=-0.1, high=0.1)
    normed = stage.op("ADD", [stage.op("MUL", [stage.op("DIV", [centred, deviation], (1, encoded)), stage.w.constant(gamma)],
                                       (1, encoded)), stage.w.constant(beta)], (1, encoded))
    mask, so, separate = stage.separation(normed, encoded, si, encoded)
    masked = stage.op("RESHAPE", [stage.op("MUL", [e, mask], (1, encoded))], (1, 1, 1, encoded),
                      options("RESHAPE", new_shape=[1, 1, 1, encoded]))
    d4, decode = stage.conv1x1(masked, encoded, frame)
    yi = stage.op("RESHAPE", [d4], (1, 1, frame), options("RESHAPE", new_shape=[1, 1, frame]))

    def run(v, s):
        ev = encode(v[0])
        centred_v = ev - ev.mean(axis=-1, keepdims=True)
        normed_v = centred_v / np.sqrt((centred_v ** 2).mean(axis=-1, keepdims=True) + np.float64(np.float32(1e-7))) * gamma + beta
        m, s_new = separate(normed_v, s)
        return decode(ev * m), s_new

    stage.save("dtln_stage2" + ("_int8" if int8 else ""), xi, si, yi, so, (1, 1, frame), run)


for int8 in (False, True):
    dtln_first_stage(int8)
    dtln_second_stage(int8)

(out / "cases.json.tmp").write_text(json.dumps(cases))

# A graph whose gather indices are data, for the run-time check.
w = ModelWriter()
params = w.constant(r(3, 2))
indices = w.tensor((2,), "int32")
gathered = w.tensor((2, 2))
w.op("GATHER", [params, indices], [gathered])
(out / "gather_indices_input.tflite").write_bytes(w.build([indices], [gathered]))

# A model whose input is uint8, which loads and runs but is no input a voice can feed.
w = ModelWriter()
raw = w.tensor((4,), "uint8")
converted = w.tensor((4,))
w.op("CAST", [raw], [converted])
(out / "uint8_input.tflite").write_bytes(w.build([raw], [converted]))

# Corrupted files: each is a small valid model broken in one way, with the words its refusal must hold.
corrupt = []


def base(mutate=None):
    """x[1,4] → FULLY_CONNECTED(W[3,4], b[3]) → TANH → y[1,3], with `mutate(writer, ids)` applied first."""
    w = ModelWriter()
    ids = {"x": w.tensor((1, 4), name="x"), "w": w.constant(r(3, 4), name="weights"), "b": w.constant(r(3), name="bias"),
           "h": w.tensor((1, 3)), "y": w.tensor((1, 3), name="y")}
    w.op("FULLY_CONNECTED", [ids["x"], ids["w"], ids["b"]], [ids["h"]])
    w.op("TANH", [ids["h"]], [ids["y"]])
    graph_inputs, graph_outputs = [ids["x"]], [ids["y"]]
    if mutate:
        result = mutate(w, ids)
        if result:
            graph_inputs, graph_outputs = result
    return w.build(graph_inputs, graph_outputs)


def bad(name, data, error):
    (out / ("corrupt_" + name + ".tflite")).write_bytes(data)
    corrupt.append({"name": name, "file": "corrupt_" + name + ".tflite", "error": error})


good = base()
(out / "fully_connected_tanh.tflite").write_bytes(good)
bad("truncated", good[: len(good) // 2], "do not verify")
bad("truncated_to_header", good[:6], "shorter than a header")
bad("wrong_identifier", good[:4] + b"TFL2" + good[8:], "identifier is not TFL3")
bad("empty", b"", "shorter than a header")
bad("garbage_offset", b"\xff\xff\xff\x7fTFL3" + good[8:], "do not verify")
bad("input_index_out_of_range", base(lambda w, i: w.operators[0].update(inputs=[i["x"], 99, i["b"]])), "names tensor 99 of 5")
bad("negative_input_index", base(lambda w, i: w.operators[1].update(inputs=[-7])), "names tensor -7")
bad("graph_output_out_of_range", base(lambda w, i: ([i["x"]], [i["y"], 5])), "graph output names tensor 5")
bad("buffer_shorter_than_shape", base(lambda w, i: w.buffers.__setitem__(w.tensors[i["w"]]["buffer"], bytes(40))),
    "has 40 bytes of data, its shape [3,4] needs 48")
bad("buffer_index_out_of_range", base(lambda w, i: w.tensors[i["w"]].update(buffer=77)), "names buffer 77")
bad("huge_shape_overflow", base(lambda w, i: w.tensors[i["h"]].update(shape=[65536, 65536, 65536])), "overflows")
bad("huge_shape_over_limit", base(lambda w, i: w.tensors[i["h"]].update(shape=[1 << 20, 1 << 10])), "more elements than the limit")
bad("negative_dimension", base(lambda w, i: w.tensors[i["h"]].update(shape=[1, -3])), "negative dimension")
bad("rank_over_limit", base(lambda w, i: w.tensors[i["h"]].update(shape=[1] * 9)), "rank 9")
bad("opcode_index_out_of_range", base(lambda w, i: w.operators[1].update(code=9)), "names operator code 9")
bad("unsupported_operator", base(lambda w, i: w.operators[1].update(code=w.code("GELU"), options=None)), "GELU is not supported")
bad("unknown_operator_code", base(lambda w, i: w.operators[1].update(code=w.code(222, narrow=127))), "unknown operator code 222")
bad("codes_disagree", base(lambda w, i: w.operators[1].update(code=w.code("TANH", wide=14 + 1, narrow=28))), "two different codes")
bad("custom_operator", base(lambda w, i: w.operators[1].update(code=w.code("CUSTOM", custom="MyOp"))), "custom operator MyOp")


def cyclic(w, i):
    w.extra_subgraphs.append(([], []))
    w.operators[1].update(code=w.code("WHILE"), options=options("WHILE", cond_subgraph_index=0, body_subgraph_index=0))


bad("cyclic_subgraph", base(cyclic), "WHILE is not supported")


def no_subgraph(w, i):
    w.build = lambda inputs, outputs, original=w.build: strip_subgraphs(original(inputs, outputs))


def strip_subgraphs(data):
    import flatbuffers
    b = flatbuffers.Builder(64)
    b.StartVector(4, 0, 4)
    graphs = b.EndVector()
    b.StartVector(4, 0, 4)
    buffers_empty = b.EndVector()
    b.StartObject(1)
    empty_buffer = b.EndObject()
    b.StartVector(4, 1, 4)
    b.PrependUOffsetTRelative(empty_buffer)
    buffers = b.EndVector()
    b.StartObject(4)
    b.PrependInt8Slot(0, 9, None)
    code = b.EndObject()
    b.StartVector(4, 1, 4)
    b.PrependUOffsetTRelative(code)
    codes = b.EndVector()
    b.StartObject(10)
    b.PrependUint32Slot(0, 3, None)
    b.PrependUOffsetTRelativeSlot(1, codes, 0)
    b.PrependUOffsetTRelativeSlot(2, graphs, 0)
    b.PrependUOffsetTRelativeSlot(4, buffers, 0)
    root = b.EndObject()
    b.Finish(root, file_identifier=b"TFL3")
    return bytes(b.Output())


bad("missing_subgraph", strip_subgraphs(good), "no subgraph")


def old_version(w, i):
    w.version = 2


bad("schema_version", base(old_version), "schema version 2")
bad("string_tensor", base(lambda w, i: w.tensors[i["h"]].update(type=5)), "unsupported type STRING (5)")
bad("read_before_written", base(lambda w, i: w.operators.reverse()), "before anything writes it")
bad("written_twice", base(lambda w, i: w.operators[1].update(outputs=[i["h"]], inputs=[i["x"]])), "already written")
bad("writes_constant", base(lambda w, i: w.operators[1].update(outputs=[i["w"]])), "writes the constant")
bad("options_of_another_operator", base(lambda w, i: w.operators[0].update(options=options("CONV_2D", padding=1))),
    "options of another operator")
bad("unknown_options_tag", base(lambda w, i: w.operators[0].update(options=__import__("tflite_writer").Options(200))),
    "options of another operator")
bad("weights_do_not_fit", base(lambda w, i: w.tensors[i["x"]].update(shape=[1, 5])), "rows of 4")
bad("stored_output_shape_wrong", base(lambda w, i: w.tensors[i["y"]].update(shape=[1, 4])), "the file gives [1,4]")
bad("variable_with_data", base(lambda w, i: w.tensors[i["w"]].update(variable=True)), "variable but carries data")
bad("sparse_tensor", base(lambda w, i: w.tensors[i["w"]].update(sparse=True)), "sparse")
bad("external_buffer", base(lambda w, i: w.tensors[i["w"]].update(external_buffer=1)), "external file")
bad("zero_scale", base(lambda w, i: w.tensors[i["w"]].update(quantization={"scale": [0.0], "zero_point": [0]})),
    "scale that is not a positive number")
bad("scales_off_axis", base(lambda w, i: w.tensors[i["w"]].update(quantization={"scale": [1.0, 1.0], "zero_point": [0], "axis": 0})),
    "do not match its quantized dimension")
bad("quantization_details", base(lambda w, i: w.tensors[i["w"]].update(quantization={"scale": [1.0], "zero_point": [0], "details_type": 1})),
    "other than affine")
bad("sign_bit_activation", base(lambda w, i: w.operators[0].update(options=options("FULLY_CONNECTED", fused_activation_function=5))),
    "fused activation 5")
bad("graph_input_constant", base(lambda w, i: ([i["w"]], [i["y"]])), "graph input and a constant")
bad("version_too_new", base(lambda w, i: w.operators[1].update(code=w.code("TANH", version=99))), "version 99")
bad("missing_required_input", base(lambda w, i: w.operators[0].update(inputs=[i["x"], -1, i["b"]])), "required input 1")
bad("too_many_operands", base(lambda w, i: w.operators[1].update(inputs=[i["h"]] * 65)), "limit of 64")
bad("buffer_zero_not_empty", base(lambda w, i: w.buffers.__setitem__(0, b"\x01\x02\x03\x04")), "buffer 0 is not empty")


def conv_stride_zero(w, i):
    img = w.tensor((1, 4, 4, 1))
    f = w.constant(r(1, 2, 2, 1))
    o = w.tensor((1, 4, 4, 1))
    w.op("CONV_2D", [img, f], [o], options("CONV_2D", padding=0, stride_w=0, stride_h=1))
    return [i["x"], img], [i["y"], o]


bad("conv_stride_zero", base(conv_stride_zero), "stride or dilation out of range")


def state_not_variable(w, i):
    cells = 2
    ins = [i["x"]] + [w.constant(r(cells, 4)) for _ in range(4)] + [w.constant(r(cells, cells)) for _ in range(4)] + [-1] * 3 + \
          [w.constant(r(cells)) for _ in range(4)] + [-1, -1, w.tensor((1, cells)), w.tensor((1, cells), variable=True)]
    o = w.tensor((1, cells))
    w.op("LSTM", ins, [o], options("LSTM", fused_activation_function=TANH))
    return [i["x"], ins[18]], [i["y"], o]


bad("lstm_state_not_variable", base(state_not_variable), "state inputs to be variables")


def strided_slice_zero_stride(w, i):
    o = w.tensor((1, 2))
    w.op("STRIDED_SLICE", [i["y"], w.constant(np.array([0, 0], np.int32)), w.constant(np.array([1, 2], np.int32)),
                           w.constant(np.array([1, 0], np.int32))], [o])
    return [i["x"]], [o]


bad("strided_slice_zero_stride", base(strided_slice_zero_stride), "stride of 0")


def reshape_changes_count(w, i):
    o = w.tensor((2, 2))
    w.op("RESHAPE", [i["y"], w.constant(np.array([2, 2], np.int32))], [o])
    return [i["x"]], [o]


bad("reshape_changes_count", base(reshape_changes_count), "changes the element count from 3 to 4")

(out / "corrupt.json").write_text(json.dumps(corrupt, indent=1))
(out / "cases.json.tmp").rename(out / "cases.json")
