#!/usr/bin/python3
"""Writes the tiny ONNX models the AI tests run: identities and known operators with the input and
output names, shapes and state tensors the tests and the DTLN voice expect."""
import sys
from pathlib import Path

from onnx import TensorProto, checker, helper, save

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


if __name__ == "__main__":
    main(sys.argv[1])
