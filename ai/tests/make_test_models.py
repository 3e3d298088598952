#!/usr/bin/python3
"""Writes the tiny ONNX models the AI tests run: identities and known operators with the input and
output names, shapes and state tensors the tests and the DTLN voice expect."""
import sys
from pathlib import Path

import numpy as np
from onnx import TensorProto, checker, helper, numpy_helper, save

OPSET = 13


def model(name, inputs, outputs, nodes):
    graph = helper.make_graph(nodes, name, inputs, outputs)
    result = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="kestrane-tests")
    result.ir_version = 8
    checker.check_model(result)
    return result


def tensor(name, element_type, shape):
    return helper.make_tensor_value_info(name, element_type, shape)


def identity(source, target):
    return helper.make_node("Identity", [source], [target])


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    f32, i32 = TensorProto.FLOAT, TensorProto.INT32

    save(model("scalar", [tensor("x", f32, [])], [tensor("y", f32, [])], [identity("x", "y")]), out / "scalar_input.onnx")

    save(model("mixed",
               [tensor("a", f32, [2, 3]), tensor("b", f32, [4]), tensor("c", i32, [5])],
               [tensor("a_out", f32, [2, 3]), tensor("b_out", f32, [4]), tensor("c_out", i32, [5])],
               [identity("a", "a_out"), identity("b", "b_out"), identity("c", "c_out")]), out / "mixed_inputs.onnx")

    save(model("dynamic", [tensor("x", f32, ["n"])], [tensor("y", f32, ["n"])], [identity("x", "y")]),
         out / "dynamic_input.onnx")

    save(model("dynamic_out", [tensor("x", f32, [4])], [tensor("y", f32, ["n"])], [identity("x", "y")]),
         out / "dynamic_output.onnx")

    save(model("double", [tensor("x", TensorProto.DOUBLE, [3])], [tensor("y", TensorProto.DOUBLE, [3])],
               [identity("x", "y")]), out / "double_input.onnx")

    # A run that fails in the runtime on demand: an index outside the data.
    save(model("gather", [tensor("data", f32, [4]), tensor("index", i32, [1])], [tensor("picked", f32, [1])],
               [helper.make_node("Gather", ["data", "index"], ["picked"])]), out / "gather.onnx")

    two = helper.make_tensor("two", f32, [], [2.0])
    save(model("scale", [tensor("x", f32, [4])], [tensor("y", f32, [4])],
               [helper.make_node("Constant", [], ["k"], value=two), helper.make_node("Mul", ["x", "k"], ["y"])]),
         out / "scale_by_two.onnx")

    # DTLN's two stages for a 512-sample frame (257 bins): identities on the signal, and a state that
    # counts runs (state + 1), so the tests can see the states fed back.
    frame, bins, state = 512, 257, [1, 2, 8, 2]
    one = helper.make_tensor("one", f32, [], [1.0])
    for part, signal, size in (("pt0", "magnitude", bins), ("pt1", "frame", frame)):
        save(model("dtln_" + part,
                   [tensor(signal, f32, [1, 1, size]), tensor("state_in", f32, state)],
                   [tensor(signal + "_out", f32, [1, 1, size]), tensor("state_out", f32, state)],
                   [identity(signal, signal + "_out"), helper.make_node("Constant", [], ["one"], value=one),
                    helper.make_node("Add", ["state_in", "one"], ["state_out"])]),
             out / ("dtln_identity_" + part + ".onnx"))

    # Faulty second stages, on demand: while the frame's peak is above 0.5 they give the fault value (not a
    # number, infinity or 1e30) in their state and, but for "nan_state", in their output too. The output
    # adds 0 x the sum of the states, so a state that is not finite, once fed back, spoils every later output.
    fault_values = {"nan": float("nan"), "inf": float("inf"), "huge": 1e30, "nan_state": float("nan")}
    for kind, value in fault_values.items():
        def constant(name, number):
            return helper.make_node("Constant", [], [name], value=helper.make_tensor(name, f32, [], [number]))
        nodes = [constant("one", 1.0), constant("zero", 0.0), constant("threshold", 0.5), constant("fault", value),
                 helper.make_node("Abs", ["frame"], ["magnitude"]),
                 helper.make_node("ReduceMax", ["magnitude"], ["peak"], keepdims=0),
                 helper.make_node("Greater", ["peak", "threshold"], ["loud"]),
                 helper.make_node("ReduceSum", ["state_in"], ["state_sum"], keepdims=0),
                 helper.make_node("Mul", ["state_sum", "zero"], ["spoiler"]),
                 helper.make_node("Add", ["frame", "spoiler"], ["clean"]),
                 helper.make_node("Add", ["state_in", "one"], ["counted"]),
                 helper.make_node("Where", ["loud", "fault", "counted"], ["state_out"])]
        if kind == "nan_state":
            nodes.append(identity("clean", "frame_out"))
        else:
            nodes.append(helper.make_node("Where", ["loud", "fault", "clean"], ["frame_out"]))
        save(model("dtln_" + kind + "_pt1",
                   [tensor("frame", f32, [1, 1, frame]), tensor("state_in", f32, state)],
                   [tensor("frame_out", f32, [1, 1, frame]), tensor("state_out", f32, state)], nodes),
             out / ("dtln_" + kind + "_pt1.onnx"))

    dtln_full_models(out)
    end_to_end_models(out)


def dtln_full_models(out):
    """A DTLN pair of the published network's size: in each stage two LSTM layers of 128 units and a dense
    sigmoid mask (the second stage between a learned 512 -> 256 encoder and its 256 -> 512 decoder), with
    weights drawn from a fixed seed: 0.99 million in all, what a trained voice costs per run. The four
    recurrent states of each stage (h and c of both layers) are inputs and outputs 1 to 4."""
    f32 = TensorProto.FLOAT
    units, bins, frame, encoded = 128, 257, 512, 256
    rng = np.random.default_rng(2024)

    def weights(name, shape, fan_in):
        array = (rng.standard_normal(shape) / np.sqrt(fan_in)).astype(np.float32)
        return numpy_helper.from_array(array, name)

    def lstm(prefix, source, size, target, initializers, nodes):
        initializers += [weights(prefix + "_w", [1, 4 * units, size], size),
                         weights(prefix + "_r", [1, 4 * units, units], units),
                         numpy_helper.from_array(np.zeros([1, 8 * units], dtype=np.float32), prefix + "_b")]
        nodes += [helper.make_node("LSTM", [source, prefix + "_w", prefix + "_r", prefix + "_b", "",
                                            prefix + "_h_in", prefix + "_c_in"],
                                   [prefix + "_y", prefix + "_h_out", prefix + "_c_out"], hidden_size=units),
                  helper.make_node("Reshape", [prefix + "_y", "sequence_shape"], [target])]

    def stage(name, signal, size, layers_input, encode):
        initializers = [numpy_helper.from_array(np.array([1, 1, -1], dtype=np.int64), "sequence_shape")]
        nodes = []
        source = signal
        if encode:
            initializers.append(weights("encoder", [size, layers_input], size))
            nodes.append(helper.make_node("MatMul", [signal, "encoder"], ["encoded"]))
            source = "encoded"
        lstm("l1", source, layers_input, "l1_out", initializers, nodes)
        lstm("l2", "l1_out", units, "l2_out", initializers, nodes)
        initializers += [weights("dense", [units, layers_input], units),
                         numpy_helper.from_array(np.zeros([layers_input], dtype=np.float32), "dense_b")]
        nodes += [helper.make_node("MatMul", ["l2_out", "dense"], ["dense_mul"]),
                  helper.make_node("Add", ["dense_mul", "dense_b"], ["dense_sum"]),
                  helper.make_node("Sigmoid", ["dense_sum"], ["mask"]),
                  helper.make_node("Mul", ["mask", source], ["masked" if encode else signal + "_out"])]
        if encode:
            initializers.append(weights("decoder", [layers_input, size], layers_input))
            nodes.append(helper.make_node("MatMul", ["masked", "decoder"], [signal + "_out"]))
        states = [(layer + "_" + part) for layer in ("l1", "l2") for part in ("h", "c")]
        graph = helper.make_graph(
            nodes, name, [tensor(signal, f32, [1, 1, size])] + [tensor(s + "_in", f32, [1, 1, units]) for s in states],
            [tensor(signal + "_out", f32, [1, 1, size])] + [tensor(s + "_out", f32, [1, 1, units]) for s in states],
            initializers)
        result = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="kestrane-tests")
        result.ir_version = 8
        checker.check_model(result)
        return result

    save(stage("dtln_full_pt0", "magnitude", bins, bins, False), out / "dtln_full_pt0.onnx")
    save(stage("dtln_full_pt1", "frame", frame, encoded, True), out / "dtln_full_pt1.onnx")


# The EndToEnd fixtures' analysis (end_to_end_identity.json): 80 mel bands from 0 to 12 kHz of 1024-sample
# windows at 48 kHz; the network gives frames of 9 bins (a 16-point transform) and 65 timesteps.
E2E_RATE, E2E_FFT, E2E_MELS, E2E_FMAX, E2E_BINS, E2E_STEPS = 48000, 1024, 80, 12000, 9, 65


def slaney_filter_bank():
    """The chain's mel filter bank, in single precision as it builds it."""
    f32 = np.float32

    def hz_to_mel(hz):
        return f32(hz) * f32(0.015) if hz < 1000 else f32(15) + np.log(f32(hz) * f32(0.001)) * f32(14.545079)

    def mel_to_hz(mel):
        return f32(66.666664) * mel if mel < 15 else f32(1000) * np.exp((mel - f32(15)) * f32(0.068751775))

    count = E2E_MELS + 2
    low, high = hz_to_mel(0.0), hz_to_mel(float(E2E_FMAX))
    mels = [low + f32(k) * (high - low) / f32(count - 1) for k in range(count - 1)] + [high]
    points = np.array([mel_to_hz(f32(m)) for m in mels], dtype=f32)
    freqs = np.arange(E2E_FFT // 2 + 1, dtype=f32) * (f32(1) / (f32(E2E_FFT) / f32(E2E_RATE)))
    bank = np.zeros((E2E_MELS, E2E_FFT // 2 + 1), dtype=f32)
    for i in range(E2E_MELS):
        lower = -(points[i] - freqs) / (points[i + 1] - points[i])
        upper = (points[i + 2] - freqs) / (points[i + 2] - points[i + 1])
        bank[i] = (f32(1) / (points[i + 2] - points[i])) * f32(2) * np.maximum(np.minimum(lower, upper), f32(0))
    return bank


def end_to_end_models(out):
    """Networks whose answer is known. Bins 1 to 3 of the 16-point frame lie at 3, 6 and 9 kHz, which are
    bins 64, 128 and 192 of the analysis: the network reads each from the mel band around it and gives it
    back at the magnitude that resynthesises the analysed tone's amplitude (a tone of amplitude A, on its
    bin, leaves A x 256 there and A x 128 beside it under the periodic Hann window; the inverse transform
    turns a magnitude M into a tone of amplitude M / 6). The phase advances by a quarter turn per bin and
    timestep, which makes each bin a tone that runs on from frame to frame."""
    f32, i32 = TensorProto.FLOAT, TensorProto.INT32
    bank = slaney_filter_bank()
    weights = np.zeros((E2E_BINS, E2E_MELS), dtype=np.float32)
    for b in (1, 2, 3):
        centre = 64 * b
        band = int(np.argmax(bank[:, centre]))
        seen = 256 * bank[band, centre] + 128 * (bank[band, centre - 1] + bank[band, centre + 1])
        weights[b, band] = 6.0 / seen
    steps = np.arange(E2E_STEPS)
    phase = np.array([np.mod(np.pi * b * steps / 2, 2 * np.pi) for b in range(E2E_BINS)], dtype=np.float32)
    frame = [1, E2E_BINS, E2E_STEPS]

    def const(name, array):
        return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array), name))

    # (gain, by speaker, delayed, products of 384 x 384 matrices): "weighty" costs about what a real network
    # does per run, "slow" several times that, more than a 256-sample hop lasts.
    kinds = {"identity": (1.0, False, False, 0), "half": (0.5, False, False, 0),
             "delay": (1.0, False, True, 0), "speaker": (1.0, True, False, 0),
             "weighty": (1.0, False, False, 1), "slow": (1.0, False, False, 8), "fragile": (1.0, True, False, 0)}
    for kind, (gain, by_speaker, delayed, products) in kinds.items():
        nodes = [const("weights", weights * gain), const("ones", np.ones(frame, dtype=np.float32)),
                 const("phase_table", phase.reshape(frame)),
                 helper.make_node("Exp", ["input_mel"], ["linear"]),
                 helper.make_node("MatMul", ["weights", "linear"], ["column"]),
                 helper.make_node("Mul", ["column", "ones"], ["magnitude"]),
                 identity("phase_table", "phase"), identity("magnitude", "state_out")]
        if products:
            # Products of 384 x 384 matrices made from the input, so that nothing folds them away, and 0 times
            # their sum added: the identity, at the cost of the products.
            square = helper.make_tensor("square", TensorProto.INT64, [2], [384, 384])
            nodes += [helper.make_node("Constant", [], ["square_shape"], value=square),
                      helper.make_node("ConstantOfShape", ["square_shape"], ["big_ones"],
                                       value=helper.make_tensor("one", f32, [1], [1.0])),
                      helper.make_node("ReduceMean", ["linear"], ["level"], keepdims=0),
                      helper.make_node("Mul", ["big_ones", "level"], ["m0"])]
            for i in range(products):
                nodes.append(helper.make_node("MatMul", [f"m{i}", "big_ones"], [f"m{i + 1}"]))
            nodes += [helper.make_node("ReduceSum", [f"m{products}"], ["total"], keepdims=0),
                      const("zero", np.float32(0.0)), helper.make_node("Mul", ["total", "zero"], ["nothing"]),
                      helper.make_node("Add", ["magnitude", "nothing"], ["spec"])]
        elif by_speaker and kind == "fragile":
            # The identity for speakers 0 to 2; any other speaker is outside the table and the run fails.
            nodes += [const("speaker_table", np.ones(3, dtype=np.float32)),
                      helper.make_node("Gather", ["speaker_table", "speaker_id"], ["speaker"]),
                      helper.make_node("Mul", ["magnitude", "speaker"], ["spec"])]
        elif by_speaker:
            nodes += [helper.make_node("Cast", ["speaker_id"], ["speaker"], to=f32),
                      helper.make_node("Mul", ["magnitude", "speaker"], ["spec"])]
        elif delayed:
            nodes.append(identity("state_in", "spec"))
        else:
            nodes.append(identity("magnitude", "spec"))
        save(model("end_to_end_" + kind,
                   [tensor("input_mel", f32, [1, E2E_MELS, 1]), tensor("speaker_id", i32, [1]),
                    tensor("state_in", f32, frame)],
                   [tensor("spec", f32, frame), tensor("phase", f32, frame), tensor("state_out", f32, frame)],
                   nodes),
             out / ("end_to_end_" + kind + ".onnx"))


if __name__ == "__main__":
    main(sys.argv[1])
