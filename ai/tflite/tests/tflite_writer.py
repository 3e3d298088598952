"""Writes TensorFlow Lite model files with the plain FlatBuffers builder, field by field, so that tests can
make any model, well formed or deliberately broken, without TensorFlow."""

import flatbuffers
import numpy as np

TYPES = {"float32": 0, "float16": 1, "int32": 2, "uint8": 3, "int64": 4, "bool": 6, "int8": 9}
NUMPY = {"float32": np.float32, "float16": np.float16, "int32": np.int32, "uint8": np.uint8, "int64": np.int64,
         "bool": np.bool_, "int8": np.int8}

# Operator codes and the options-union tag each one's options table has.
CODES = {
    "ADD": (0, 11), "CONCATENATION": (2, 10), "CONV_2D": (3, 1), "DEPTHWISE_CONV_2D": (4, 2), "DEQUANTIZE": (6, 38),
    "FULLY_CONNECTED": (9, 8), "LOGISTIC": (14, 0), "LSTM": (16, 14), "MUL": (18, 21), "RELU": (19, 0),
    "RESHAPE": (22, 17), "SOFTMAX": (25, 9), "TANH": (28, 0), "CUSTOM": (32, 0), "PAD": (34, 22), "GATHER": (36, 23),
    "TRANSPOSE": (39, 26), "MEAN": (40, 27), "SUB": (41, 28), "DIV": (42, 29), "SQUEEZE": (43, 30),
    "UNIDIRECTIONAL_SEQUENCE_LSTM": (44, 71), "STRIDED_SLICE": (45, 32), "EXP": (47, 33), "SPLIT": (49, 35),
    "CAST": (53, 37), "MAXIMUM": (55, 39), "MINIMUM": (57, 39), "NEG": (59, 42), "SLICE": (65, 48),
    "TRANSPOSE_CONV": (67, 49), "EXPAND_DIMS": (70, 52), "LOG": (73, 0), "SUM": (74, 27), "SQRT": (75, 0),
    "RSQRT": (76, 0), "PACK": (83, 59), "UNPACK": (88, 64), "LEAKY_RELU": (98, 75), "SQUARED_DIFFERENCE": (99, 76),
    "ABS": (101, 78), "SPLIT_V": (102, 79), "WHILE": (119, 93), "GELU": (150, 116),
}


class Options:
    """An options table: its union tag and (slot, kind, value) fields; kinds are the builder's Prepend*Slot."""

    def __init__(self, tag, *fields):
        self.tag = tag
        self.fields = fields


def options(code_name, **values):
    """Options of a known operator by field name."""
    layouts = {
        "FULLY_CONNECTED": [("fused_activation_function", "Int8"), ("weights_format", "Int8"), ("keep_num_dims", "Bool")],
        "CONV_2D": [("padding", "Int8"), ("stride_w", "Int32"), ("stride_h", "Int32"), ("fused_activation_function", "Int8"),
                    ("dilation_w_factor", "Int32"), ("dilation_h_factor", "Int32")],
        "DEPTHWISE_CONV_2D": [("padding", "Int8"), ("stride_w", "Int32"), ("stride_h", "Int32"), ("depth_multiplier", "Int32"),
                              ("fused_activation_function", "Int8"), ("dilation_w_factor", "Int32"), ("dilation_h_factor", "Int32")],
        "TRANSPOSE_CONV": [("padding", "Int8"), ("stride_w", "Int32"), ("stride_h", "Int32"), ("fused_activation_function", "Int8")],
        "SOFTMAX": [("beta", "Float32")],
        "CONCATENATION": [("axis", "Int32"), ("fused_activation_function", "Int8")],
        "ADD": [("fused_activation_function", "Int8")], "SUB": [("fused_activation_function", "Int8")],
        "MUL": [("fused_activation_function", "Int8")], "DIV": [("fused_activation_function", "Int8")],
        "LSTM": [("fused_activation_function", "Int8"), ("cell_clip", "Float32"), ("proj_clip", "Float32"), ("kernel_type", "Int8")],
        "UNIDIRECTIONAL_SEQUENCE_LSTM": [("fused_activation_function", "Int8"), ("cell_clip", "Float32"), ("proj_clip", "Float32"),
                                         ("time_major", "Bool"), ("asymmetric_quantize_inputs", "Bool"),
                                         ("diagonal_recurrent_tensors", "Bool")],
        "RESHAPE": [("new_shape", "IntVector")],
        "GATHER": [("axis", "Int32"), ("batch_dims", "Int32")],
        "MEAN": [("keep_dims", "Bool")], "SUM": [("keep_dims", "Bool")],
        "SQUEEZE": [("squeeze_dims", "IntVector")],
        "STRIDED_SLICE": [("begin_mask", "Int32"), ("end_mask", "Int32"), ("ellipsis_mask", "Int32"), ("new_axis_mask", "Int32"),
                          ("shrink_axis_mask", "Int32"), ("offset", "Bool")],
        "SPLIT": [("num_splits", "Int32")], "SPLIT_V": [("num_splits", "Int32")],
        "PACK": [("values_count", "Int32"), ("axis", "Int32")], "UNPACK": [("num", "Int32"), ("axis", "Int32")],
        "LEAKY_RELU": [("alpha", "Float32")],
        "WHILE": [("cond_subgraph_index", "Int32"), ("body_subgraph_index", "Int32")],
    }
    layout = layouts.get(code_name, [])
    fields = []
    for name, value in values.items():
        slot = [n for n, _ in layout].index(name)
        fields.append((slot, layout[slot][1], value))
    return Options(CODES[code_name][1], *fields)


class ModelWriter:
    def __init__(self):
        self.tensors = []   # dicts of the Tensor table's fields
        self.buffers = [b""]
        self.codes = []     # (deprecated_builtin_code, builtin_code, version, custom_code)
        self.operators = []
        self.version = 3
        self.extra_subgraphs = []  # (inputs, outputs) of empty graphs after the main one

    def tensor(self, shape, dtype="float32", name="", variable=False, data=None, quantization=None, **raw):
        buffer = 0
        if data is not None:
            self.buffers.append(bytes(data))
            buffer = len(self.buffers) - 1
        self.tensors.append(dict(shape=list(shape), type=TYPES.get(dtype, dtype), name=name, variable=variable,
                                 buffer=raw.pop("buffer", buffer), quantization=quantization, **raw))
        return len(self.tensors) - 1

    def constant(self, array, dtype=None, name="", quantization=None):
        array = np.asarray(array)
        dtype = dtype or str(array.dtype)
        stored = np.ascontiguousarray(array.astype(NUMPY[dtype])).astype(NUMPY[dtype]).newbyteorder("<")
        return self.tensor(array.shape, dtype, name, data=stored.tobytes(), quantization=quantization)

    def code(self, name, version=1, narrow=None, wide=None, custom=None):
        number = CODES[name][0] if name in CODES else name
        entry = (min(number, 127) if narrow is None else narrow, number if wide is None else wide, version, custom)
        if entry not in self.codes:
            self.codes.append(entry)
        return self.codes.index(entry)

    def op(self, name, inputs, outputs, opts=None, version=1, **raw):
        self.operators.append(dict(code=self.code(name, version), inputs=list(inputs), outputs=list(outputs),
                                   options=opts if opts is not None else (options(name) if name in CODES and CODES[name][1] else None),
                                   **raw))
        return len(self.operators) - 1

    def build(self, inputs, outputs):
        b = flatbuffers.Builder(1024)

        def ints(values, kind="Int32", size=4):
            b.StartVector(size, len(values), size)
            for v in reversed(values):
                getattr(b, "Prepend" + kind)(v)
            return b.EndVector()

        def offsets(values):
            b.StartVector(4, len(values), 4)
            for v in reversed(values):
                b.PrependUOffsetTRelative(v)
            return b.EndVector()

        def data_vector(data):
            b.StartVector(1, len(data), 16)
            b.head = b.head - len(data)
            b.Bytes[b.head:b.head + len(data)] = data
            return b.EndVector()

        def table(fields, count):
            """fields: (slot, kind, value); kind 'Offset' for references."""
            b.StartObject(count)
            for slot, kind, value in fields:
                if kind == "Offset":
                    b.PrependUOffsetTRelativeSlot(slot, value, 0)
                else:
                    getattr(b, "Prepend" + kind + "Slot")(slot, value, None)
            return b.EndObject()

        def options_table(opts):
            made = []
            for slot, kind, value in opts.fields:
                made.append((slot, "Offset", ints(value)) if kind == "IntVector" else (slot, kind, value))
            return table(made, 16)

        buffer_offsets = []
        for data in self.buffers:
            fields = [(0, "Offset", data_vector(data))] if data else []
            buffer_offsets.append(table(fields, 3))
        tensor_offsets = []
        for t in self.tensors:
            fields = []
            if t["shape"] is not None:
                fields.append((0, "Offset", ints(t["shape"])))
            if t["name"]:
                fields.append((3, "Offset", b.CreateString(t["name"])))
            q = t.get("quantization")
            if q is not None:
                qfields = [(2, "Offset", ints(q["scale"], "Float32")), (3, "Offset", ints(q["zero_point"], "Int64", 8))]
                if "axis" in q:
                    qfields.append((6, "Int32", q["axis"]))
                if "details_type" in q:
                    qfields.append((4, "Uint8", q["details_type"]))
                    qfields.append((5, "Offset", table([], 1)))
                fields.append((4, "Offset", table(qfields, 7)))
            if t.get("sparse"):
                fields.append((6, "Offset", table([], 3)))
            fields += [(1, "Int8", t["type"]), (2, "Uint32", t["buffer"]), (5, "Bool", t["variable"])]
            if t.get("external_buffer"):
                fields.append((10, "Uint32", t["external_buffer"]))
            tensor_offsets.append(table(fields, 11))
        operator_offsets = []
        for op in self.operators:
            fields = [(1, "Offset", ints(op["inputs"])), (2, "Offset", ints(op["outputs"]))]
            opts = op["options"]
            if opts is not None:
                fields.append((4, "Offset", options_table(opts)))
                fields.append((3, "Uint8", opts.tag))
            if op.get("custom_options"):
                fields.append((5, "Offset", data_vector(op["custom_options"])))
            fields.append((0, "Uint32", op["code"]))
            operator_offsets.append(table(fields, 13))
        graph = table([(0, "Offset", offsets(tensor_offsets)), (1, "Offset", ints(inputs)), (2, "Offset", ints(outputs)),
                       (3, "Offset", offsets(operator_offsets))], 6)
        graphs = [graph] + [table([(1, "Offset", ints(i)), (2, "Offset", ints(o))], 6) for i, o in self.extra_subgraphs]
        code_offsets = []
        for narrow, wide, version, custom in self.codes:
            fields = [(1, "Offset", b.CreateString(custom))] if custom else []
            fields += [(0, "Int8", narrow), (2, "Int32", version), (3, "Int32", wide)]
            code_offsets.append(table(fields, 4))
        codes = offsets(code_offsets)
        graph_vector = offsets(graphs)
        buffer_vector = offsets(buffer_offsets)
        description = b.CreateString("kestrane test model")
        root = table([(0, "Uint32", self.version), (1, "Offset", codes), (2, "Offset", graph_vector),
                      (3, "Offset", description), (4, "Offset", buffer_vector)], 10)
        b.Finish(root, file_identifier=b"TFL3")
        return bytes(b.Output())
