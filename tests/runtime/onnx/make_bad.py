#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the malformed ONNX files of bad/ and their expected codes
(bad/expected.txt): each differs from a valid model in one fault.

Run with Debian's python3-onnx and python3-torch (for the files PyTorch exports):
    /usr/bin/python3 tests/runtime/onnx/make_bad.py
CI does not run it; its results are committed.
"""
import io
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
BAD = os.path.join(HERE, "bad")
rng = np.random.default_rng(3)


def weights(name, rows, columns, dtype=np.float32):
    return numpy_helper.from_array(rng.standard_normal((rows, columns)).astype(dtype), name)


def vector(name, n, dtype=np.float32):
    return numpy_helper.from_array(rng.standard_normal(n).astype(dtype), name)


def value(name, dims, element=TensorProto.FLOAT):
    return helper.make_tensor_value_info(name, element, dims)


def model(nodes, initializers, inputs=None, outputs=None, opset=13, ir_version=7, **graph_fields):
    inputs = inputs if inputs is not None else [value("x", ["batch", 4])]
    outputs = outputs if outputs is not None else [value("y", ["batch", 3])]
    graph = helper.make_graph(nodes, "g", inputs, outputs, initializer=initializers, **graph_fields)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
    m.ir_version = ir_version
    return m


def gemm(x="x", y="y", w="W", b="B", name="gemm", **attributes):
    return helper.make_node("Gemm", [x, w, b], [y], name=name, transB=1, **attributes)


def dense(**kwargs):
    """A valid network: one Gemm of 4 inputs to 3 outputs."""
    return model([gemm(**kwargs)], [weights("W", 3, 4), vector("B", 3)])


def raw_tensor(name, dims, data):
    """A FLOAT tensor whose dims need not agree with its bytes."""
    t = TensorProto()
    t.name, t.data_type, t.raw_data = name, TensorProto.FLOAT, data
    t.dims.extend(dims)
    return t


def serialized(m):
    return m.SerializeToString()


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def nested_type(depth):
    """A TypeProto of sequences `depth` deep, as raw wire bytes."""
    inner = b""
    for _ in range(depth):
        inner = b"\x0a" + varint(len(inner)) + inner  # Sequence { elem_type (1): inner }
        inner = b"\x22" + varint(len(inner)) + inner  # TypeProto { sequence_type (4): ... }
    return inner


def torch_export(module, shape, **options):
    """What torch.onnx.export writes for a module (eval mode unless `training` is given, opset 13)."""
    import torch  # only here: the other cases need no PyTorch

    torch.manual_seed(5)
    buffer = io.BytesIO()
    options = {"opset_version": 13, **options}
    module = module if "training" in options else module.eval()
    torch.onnx.export(module, torch.zeros(shape), buffer, input_names=["x"], output_names=["y"], **options)
    return buffer.getvalue()


def torch_cases():
    import torch
    from torch import nn

    class Temperature(nn.Module):
        """softmax(linear(x) / T): a division the runtime cannot keep exactly after a layer."""

        def __init__(self):
            super().__init__()
            self.linear = nn.Linear(4, 3)

        def forward(self, x):
            return torch.softmax(self.linear(x) / 2.5, dim=-1)

    yield "torch_export_params_false", torch_export(nn.Sequential(nn.Linear(4, 3), nn.ReLU()), (1, 4),
                                                    export_params=False), \
        "KORVID2_E_ONNX_WEIGHTS_AS_INPUTS", "export_params=False"
    yield "torch_conv1d", torch_export(nn.Sequential(nn.Conv1d(1, 2, 3), nn.Flatten()), (1, 1, 6)), \
        "KORVID2_E_ONNX_OPERATOR", 'operator "Conv" is not supported'
    # nn.Softmax(dim=1) on [batch, 1, features]: the axis of one value.
    for cls in (nn.Softmax, nn.LogSoftmax):
        yield f"torch_{cls.__name__.lower()}_dim1_of_3d", torch_export(nn.Sequential(nn.Linear(4, 5), cls(dim=1)),
                                                                       (1, 1, 4)), \
            "KORVID2_E_ONNX_ATTRIBUTE", "over axis 1 of [batch, 1, 5] normalises each value alone"
    yield "torch_div_temperature", torch_export(Temperature(), (1, 4)), "KORVID2_E_ONNX_OPERATOR", \
        "after a layer, write a Mul by 1 / c"
    yield "torch_dropout_training", torch_export(nn.Sequential(nn.Linear(4, 3), nn.Dropout(0.5)).train(), (1, 4),
                                                 training=__import__("torch").onnx.TrainingMode.PRESERVE), \
        "KORVID2_E_ONNX_ATTRIBUTE", "drops values in training mode; export the model in inference mode"


def softmax_axis_cases():
    import softmax_axes  # needs PyTorch for the outputs of the cases it does not refuse

    for name, m, _, _, refusal in softmax_axes.cases():
        if refusal is not None:
            onnx.checker.check_model(m, full_check=True)
            yield name, serialized(m), "KORVID2_E_ONNX_ATTRIBUTE", refusal


def cases():
    yield from torch_cases()
    yield from softmax_axis_cases()
    valid = serialized(dense())
    yield "truncated", valid[: len(valid) // 2], "KORVID2_E_ONNX_MALFORMED", "runs past the end"
    yield "varint_too_long", b"\x08\x07\x3a" + b"\xff" * 11, "KORVID2_E_ONNX_MALFORMED", "varint longer than 10 bytes"
    yield "group_wire_type", valid + b"\x7b\x7c", "KORVID2_E_ONNX_MALFORMED", "a protobuf group"
    yield "graph_as_varint", b"\x08\x07\x12\x00\x38\x01", "KORVID2_E_ONNX_MALFORMED", "wrong wire type"
    # A value_info whose type nests 40 sequences deep.
    info = b"\x0a\x01v" + b"\x12" + varint(len(nested_type(40))) + nested_type(40)
    graph = b"\x6a" + varint(len(info)) + info  # graph.value_info (13)
    yield "nested_too_deep", b"\x08\x07\x3a" + varint(len(graph)) + graph, "KORVID2_E_ONNX_MALFORMED", "nested more than 32 deep at byte"
    nodes = b"\x0a\x00" * 5000  # graph.node (1), empty
    yield "too_many_nodes", b"\x08\x07\x3a" + varint(len(nodes)) + nodes, "KORVID2_E_TOO_BIG", "more than 4096 nodes"
    yield "no_graph", serialized(helper.make_model(helper.make_graph([], "g", [], []))).split(b"\x3a")[0] + b"\x42\x04\x10\x0d\x0a\x00", \
        "KORVID2_E_ONNX_MALFORMED", "has no graph"

    conv = helper.make_node("Conv", ["x", "W"], ["y"], name="conv")
    yield "operator_conv", serialized(model([conv], [weights("W", 3, 4)])), "KORVID2_E_ONNX_OPERATOR", \
        'node 0 "conv" ("Conv") at byte '
    custom = helper.make_node("Gemm", ["x", "W", "B"], ["y"], name="gemm", domain="com.example", transB=1)
    yield "custom_domain", serialized(model([custom], [weights("W", 3, 4), vector("B", 3)])), \
        "KORVID2_E_ONNX_DOMAIN", 'domain "com.example"'
    yield "gemm_trans_a", serialized(dense(transA=1)), "KORVID2_E_ONNX_ATTRIBUTE", "transA must be 0"
    softmax = helper.make_node("Softmax", ["h"], ["y"], name="softmax", axis=0)
    yield "softmax_over_batch", serialized(model([gemm(y="h"), softmax], [weights("W", 3, 4), vector("B", 3)])), \
        "KORVID2_E_ONNX_ATTRIBUTE", "normalises across the batch"
    yield "unknown_attribute", serialized(dense(future=1)), "KORVID2_E_ONNX_ATTRIBUTE", 'attribute "future"'

    external = weights("W", 3, 4)
    external.ClearField("raw_data")
    external.data_location = TensorProto.EXTERNAL
    entry = external.external_data.add()
    entry.key, entry.value = "location", "../../etc/passwd"
    yield "external_data", serialized(model([gemm()], [external, vector("B", 3)])), \
        "KORVID2_E_ONNX_EXTERNAL_DATA", 'initializer "W"'
    sparse = helper.make_sparse_tensor(numpy_helper.from_array(np.ones(1, np.float32), "S"),
                                       numpy_helper.from_array(np.zeros(1, np.int64), "i"), [3])
    yield "sparse_initializer", serialized(model([gemm()], [weights("W", 3, 4), vector("B", 3)],
                                                 sparse_initializer=[sparse])), "KORVID2_E_ONNX_SPARSE", '"S"'
    int8 = numpy_helper.from_array(np.ones((3, 4), np.int8), "W")
    yield "int8_weights", serialized(model([gemm()], [int8, vector("B", 3)])), "KORVID2_E_ONNX_ELEMENT_TYPE", \
        'initializer "W" holds INT8'
    yield "float16_input", serialized(model([gemm()], [weights("W", 3, 4), vector("B", 3)],
                                            inputs=[value("x", ["batch", 4], TensorProto.FLOAT16)])), \
        "KORVID2_E_ONNX_ELEMENT_TYPE", "FLOAT16"

    yield "weights_as_inputs", serialized(model([gemm()], [], inputs=[value("x", ["batch", 4]), value("W", [3, 4]),
                                                                     value("B", [3])])), \
        "KORVID2_E_ONNX_WEIGHTS_AS_INPUTS", 'operand "W" is a graph input'
    yield "two_outputs", serialized(model([gemm(), helper.make_node("Relu", ["y"], ["z"], name="relu")],
                                          [weights("W", 3, 4), vector("B", 3)],
                                          outputs=[value("y", ["batch", 3]), value("z", ["batch", 3])])), \
        "KORVID2_E_ONNX_NOT_A_CHAIN", "the graph's output \"y\" is a value inside a layer"
    branch = [gemm(y="a", name="left"), gemm(y="b", name="right"), helper.make_node("Mul", ["a", "b"], ["y"], name="gate")]
    yield "branch", serialized(model(branch, [weights("W", 3, 4), vector("B", 3)])), "KORVID2_E_ONNX_OPERATOR", \
        "operator \"Mul\" of two computed values (a gate, a product of branches) is not supported"
    side = [gemm(), helper.make_node("Relu", ["W"], ["unused"], name="side")]
    yield "node_off_the_chain", serialized(model(side, [weights("W", 3, 4), vector("B", 3)])), \
        "KORVID2_E_ONNX_NOT_A_CHAIN", 'node 1 "side" ("Relu") at byte'
    yield "second_input", serialized(model([gemm()], [weights("W", 3, 4), vector("B", 3)],
                                           inputs=[value("x", ["batch", 4]), value("other", ["batch", 2])])), \
        "KORVID2_E_ONNX_NOT_A_CHAIN", 'second input "other"'
    yield "batch_of_no_rows", serialized(model([gemm()], [weights("W", 3, 4), vector("B", 3)],
                                               inputs=[value("x", [0, 4])])), "KORVID2_E_ONNX_BATCH", \
        "has a batch of 0 rows; export with dynamic_axes"
    yield "weights_do_not_fit", serialized(model([gemm()], [weights("W", 3, 5), vector("B", 3)])), \
        "KORVID2_E_ONNX_SHAPE", "weights for 5 values, but 4 come in"
    reshape = helper.make_node("Reshape", ["h", "shape"], ["y"], name="reshape")
    yield "reshape_across_batch", serialized(model(
        [gemm(y="h"), reshape], [weights("W", 3, 4), vector("B", 3), numpy_helper.from_array(np.array([-1], np.int64), "shape")])), \
        "KORVID2_E_ONNX_SHAPE", "keeps the batch"
    yield "opset_6", serialized(model([gemm()], [weights("W", 3, 4), vector("B", 3)], opset=6)), \
        "KORVID2_E_ONNX_OPSET", "operator set 6"
    yield "ir_version_99", serialized(model([gemm()], [weights("W", 3, 4), vector("B", 3)], ir_version=99)), \
        "KORVID2_E_BAD_VERSION", "IR version 99"
    yield "undefined_value", serialized(model([gemm(b="nowhere")], [weights("W", 3, 4)])), \
        "KORVID2_E_ONNX_UNDEFINED", 'reads "nowhere"'

    huge = raw_tensor("W", [1 << 20, 1 << 20], b"\0" * 8)
    yield "dims_beyond_cap", serialized(model([gemm()], [huge, vector("B", 3)])), "KORVID2_E_TOO_BIG", \
        "claims more than"
    short = raw_tensor("W", [3, 4], b"\0" * 44)
    yield "dims_exceed_data", serialized(model([gemm()], [short, vector("B", 3)])), "KORVID2_E_ONNX_TENSOR_DATA", \
        "give 12 values, but it stores 44 bytes"
    overflow = raw_tensor("W", [1 << 62, 1 << 62, 4], b"")
    yield "dims_product_overflows", serialized(model([gemm()], [overflow, vector("B", 3)])), "KORVID2_E_TOO_BIG", \
        "claims more than"
    both = weights("W", 3, 4)
    both.float_data.extend([1.0] * 12)
    yield "raw_and_float_data", serialized(model([gemm()], [both, vector("B", 3)])), "KORVID2_E_ONNX_TENSOR_DATA", \
        "twice"
    nan = np.ones((3, 4), np.float32)
    nan[1, 2] = np.nan
    yield "nan_weight", serialized(model([gemm()], [numpy_helper.from_array(nan, "W"), vector("B", 3)])), \
        "KORVID2_E_NOT_FINITE", "at index 6"
    inf = vector("B", 3, np.float64)
    inf.ClearField("raw_data")
    inf.data_type = TensorProto.DOUBLE
    inf.double_data.extend([1.0, float("inf"), 2.0])
    yield "infinite_bias", serialized(model([gemm()], [weights("W", 3, 4, np.float64), inf],
                                            inputs=[value("x", ["batch", 4], TensorProto.DOUBLE)],
                                            outputs=[value("y", ["batch", 3], TensorProto.DOUBLE)])), \
        "KORVID2_E_NOT_FINITE", 'initializer "B"'
    square = helper.make_node("Mul", ["h", "h"], ["y"], name="square")
    yield "mul_by_itself", serialized(model([gemm(y="h"), square], [weights("W", 3, 4), vector("B", 3)])), \
        "KORVID2_E_ONNX_OPERATOR", "of two computed values"
    pow_node = helper.make_node("Pow", ["h", "three"], ["y"], name="cube")
    yield "pow", serialized(model([gemm(y="h"), pow_node], [weights("W", 3, 4), vector("B", 3),
                                                             numpy_helper.from_array(np.float32(3.0), "three")])), \
        "KORVID2_E_ONNX_OPERATOR", 'operator "Pow" is supported only as part of the patterns'
    gelu = helper.make_node("Gelu", ["h"], ["y"], name="gelu")
    yield "gelu_before_opset_20", serialized(model([gemm(y="h"), gelu], [weights("W", 3, 4), vector("B", 3)], opset=17)), \
        "KORVID2_E_ONNX_OPSET", "Gelu is an operator of opset 20, but the model imports opset 17"
    norm = helper.make_node("LayerNormalization", ["x", "scale"], ["y"], name="norm", axis=2)
    yield "layer_norm_over_part", serialized(model([norm], [vector("scale", 3)], inputs=[value("x", ["batch", 2, 3])],
                                                   outputs=[value("y", ["batch", 2, 3])], opset=17)), \
        "KORVID2_E_ONNX_ATTRIBUTE", "only a normalisation over all values of a sample"
    scaled = [gemm(y="h"), helper.make_node("Mul", ["h", "two"], ["m"], name="times"),
              helper.make_node("Softplus", ["m"], ["s"], name="softplus"),
              helper.make_node("Div", ["s", "three"], ["y"], name="over")]
    yield "softplus_beta_unequal", serialized(model(scaled, [weights("W", 3, 4), vector("B", 3),
                                                             numpy_helper.from_array(np.float32(2.0), "two"),
                                                             numpy_helper.from_array(np.float32(3.0), "three")])), \
        "KORVID2_E_ONNX_OPERATOR", "a Div by a constant is read on the inputs only"
    weights_first = helper.make_node("MatMul", ["W", "x"], ["y"], name="matmul")
    yield "matmul_weights_first", serialized(model([weights_first], [weights("W", 3, 4)],
                                                   inputs=[value("x", ["batch", 4])], outputs=[value("y", [3, 4])])), \
        "KORVID2_E_ONNX_SHAPE", "which makes each column a sample; export one sample as a column"
    clip = helper.make_node("Clip", ["h"], ["y"], name="clip", min=-1.0, max=1.0)
    yield "clip_attributes_opset_13", serialized(model([gemm(y="h"), clip], [weights("W", 3, 4), vector("B", 3)])), \
        "KORVID2_E_ONNX_ATTRIBUTE", "which Clip has before opset 11 only"
    celu = helper.make_node("Celu", ["h"], ["y"], name="celu")
    yield "celu_opset_11", serialized(model([gemm(y="h"), celu], [weights("W", 3, 4), vector("B", 3)], opset=11)), \
        "KORVID2_E_ONNX_OPSET", "Celu is an operator of opset 12, but the model imports opset 11"
    prelu = helper.make_node("PRelu", ["h", "slope"], ["y"], name="prelu")
    yield "prelu_slopes_do_not_fit", serialized(model([gemm(y="h"), prelu], [weights("W", 3, 4), vector("B", 3),
                                                                            vector("slope", 2)])), \
        "KORVID2_E_ONNX_SHAPE", "a constant of 2 values (shape [2]) does not fit 3 values"
    column_bias = numpy_helper.from_array(rng.standard_normal((3, 1)).astype(np.float32), "C")
    yield "bias_as_column", serialized(model([helper.make_node("MatMul", ["x", "W"], ["h"], name="matmul"),
                                              helper.make_node("Add", ["h", "C"], ["y"], name="bias")],
                                             [weights("W", 4, 3), column_bias])), \
        "KORVID2_E_ONNX_SHAPE", "a constant of shape [3, 1] does not broadcast one value to each of the 3 values"
    yield "float_input_double_weights", serialized(model([gemm()], [weights("W", 3, 4, np.float64), vector("B", 3, np.float64)])), \
        "KORVID2_E_ONNX_ELEMENT_TYPE", 'constant "B" holds DOUBLE, but the graph\'s input "x" is FLOAT'
    twice = gemm(alpha=1.0)
    twice.attribute.append(helper.make_attribute("alpha", 2.0))
    yield "attribute_twice", serialized(model([twice], [weights("W", 3, 4), vector("B", 3)])), \
        "KORVID2_E_ONNX_MALFORMED", 'gives attribute "alpha" twice'
    extra = gemm()
    extra.input.append("")
    yield "operand_beyond_schema", serialized(model([extra], [weights("W", 3, 4), vector("B", 3)])), \
        "KORVID2_E_ONNX_MALFORMED", "has 4 operands; Gemm takes at most 3"
    # One sample as a column [4, 1], multiplied from the left: a bias of shape [3] would make it a matrix.
    column = [value("x", [4, 1])]
    left = helper.make_node("MatMul", ["W", "x"], ["h"], name="matmul")
    yield "column_bias_as_row", serialized(model([left, helper.make_node("Add", ["h", "B"], ["y"], name="bias")],
                                                 [weights("W", 3, 4), vector("B", 3)], inputs=column,
                                                 outputs=[value("y", [3, 3])])), \
        "KORVID2_E_ONNX_SHAPE", "does not broadcast one value to each of the 3 values of [3, 1]"
    yield "column_times_weights_after", serialized(model([left, helper.make_node("MatMul", ["h", "V"], ["y"],
                                                                                    name="after")],
                                                         [weights("W", 3, 4), weights("V", 1, 2)], inputs=column,
                                                         outputs=[value("y", [3, 2])])), \
        "KORVID2_E_ONNX_SHAPE", "where the input is one sample as a column, every product must be W @ x"
    # One value of rank 3 on a [batch, 3] value would make the outputs [1, batch, 3].
    deep = numpy_helper.from_array(np.full((1, 1, 1), 0.5, np.float32), "C")
    yield "scalar_of_more_dims", serialized(model([gemm(y="h"), helper.make_node("Add", ["h", "C"], ["y"], name="bias")],
                                                  [weights("W", 3, 4), vector("B", 3), deep])), \
        "KORVID2_E_ONNX_SHAPE", "has more dims than [batch, 3]"


def main():
    os.makedirs(BAD, exist_ok=True)
    rows = ["# file  expected code  text the message holds"]
    for name, data, code, text in cases():
        with open(os.path.join(BAD, name + ".onnx"), "wb") as f:
            f.write(data)
        rows.append(f"{name}.onnx {code} {text}")
    with open(os.path.join(BAD, "expected.txt"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
