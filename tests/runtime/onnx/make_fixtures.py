#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the ONNX models the runtime's tests read, and the outputs PyTorch
computes for them, into this directory (models/ and outputs.txt; graphs of
layers as .def files: graph_nets.py, graphs/ and graph_outputs.txt).

Run from anywhere with Debian's python3-torch and python3-onnx:
    /usr/bin/python3 tests/runtime/onnx/make_fixtures.py
CI does not run it; its results are committed.

outputs.txt has one line per model ("model FILE FLOAT_BOUND DOUBLE_BOUND")
followed by its cases ("case" inputs... "|" float outputs... "|" double
outputs...). The float outputs are what the exported module computes in its
own precision; the double outputs are what the same module computes with
its weights widened to double, which is what the runtime computes, so the
second bound is far tighter. Bounds are on |ours - theirs| / max(1, |theirs|).
"""
import io
import os
import sys

import onnx
import onnx.numpy_helper
import torch
from torch import nn

import graph_nets
import softmax_axes

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.join(HERE, "models")

# float32 modules: torch rounds every operation to float, about 6e-8
# relative each, over a few layers of sums: 1e-6 bounds that. In double,
# the runtime and torch differ only in the order of additions: 1e-12.
FLOAT_BOUND = 1e-6
DOUBLE_BOUND = 1e-12
# ONNX holds Selu's alpha and gamma as floats; torch's double Selu uses
# the exact constants, about 3e-8 apart.
SELU_DOUBLE_BOUND = 1e-7
# The same for the other constants ONNX holds as floats where torch's
# double uses the exact ones: HardSigmoid's slope 1/6 (an attribute), and
# GELU's tanh form as a float module writes it (0.044715, sqrt(2 / pi)).
FLOAT_CONSTANT_DOUBLE_BOUND = 1e-7


class BiasSecond(nn.Module):
    """x @ W.t() + b written by hand: MatMul, then Add(y, b)."""

    def __init__(self, n_in, n_out):
        super().__init__()
        self.w = nn.Parameter(torch.randn(n_out, n_in) * 0.5)
        self.b = nn.Parameter(torch.randn(n_out) * 0.5)

    def forward(self, x):
        return torch.relu(x @ self.w.t() + self.b)


class FlattenFirst(nn.Module):
    """A [batch, 2, 3] input flattened, then a reshape by a constant shape."""

    def __init__(self):
        super().__init__()
        self.flatten = nn.Flatten()
        self.linear = nn.Linear(6, 4)
        self.out = nn.Linear(4, 2)

    def forward(self, x):
        y = torch.tanh(self.linear(self.flatten(x)))
        return self.out(y.reshape(-1, 4))


class ViewDropoutMax(nn.Module):
    """x.view(x.size(0), -1), a Dropout, Unsqueeze and Squeeze, and Max(y, 0) as ReLU."""

    def __init__(self):
        super().__init__()
        self.linear = nn.Linear(6, 3)
        self.dropout = nn.Dropout(0.5)

    def forward(self, x):
        y = self.linear(self.dropout(x.view(x.size(0), -1))).unsqueeze(1).squeeze(1)
        return torch.max(y, torch.tensor(0.0))


class SumBias(nn.Module):
    """relu(x @ W + b) as onnx.helper writes it with Sum for the bias and Max for the ReLU."""

    def __init__(self, n_in, n_out):
        super().__init__()
        self.w = nn.Parameter(torch.randn(n_in, n_out) * 0.5)
        self.b = nn.Parameter(torch.randn(n_out) * 0.5)

    def forward(self, x):
        return torch.clamp(x @ self.w + self.b, min=0.0)

    def onnx_model(self):
        from onnx import TensorProto, helper, numpy_helper
        nodes = [helper.make_node("MatMul", ["x", "W"], ["h"]), helper.make_node("Sum", ["h", "B"], ["s"]),
                 helper.make_node("Max", ["s", "zero"], ["y"])]
        inits = [numpy_helper.from_array(self.w.detach().numpy(), "W"),
                 numpy_helper.from_array(self.b.detach().numpy(), "B"),
                 numpy_helper.from_array(__import__("numpy").float32(0.0), "zero")]
        graph = helper.make_graph(nodes, "g", [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["batch", 3])],
                                  [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["batch", 2])], inits)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
        model.ir_version = 7
        return model


class ColumnVector(nn.Module):
    """torch.matmul(W, x) of one sample as a column [n, 1] (or a vector [n]), the biases columns too, and a
    softmax over the column."""

    def __init__(self, n_in, n_hidden, n_out, column=True):
        super().__init__()
        shape = (lambda n: (n, 1)) if column else (lambda n: (n,))
        self.w1 = nn.Parameter(torch.randn(n_hidden, n_in) * 0.5)
        self.b1 = nn.Parameter(torch.randn(shape(n_hidden)) * 0.5)
        self.w2 = nn.Parameter(torch.randn(n_out, n_hidden) * 0.5)
        self.b2 = nn.Parameter(torch.randn(shape(n_out)) * 0.5)

    def forward(self, x):
        h = torch.tanh(torch.matmul(self.w1, x) + self.b1)
        return torch.softmax(torch.matmul(self.w2, h) + self.b2, dim=0)


class ResidualAfter(nn.Module):
    """x + relu(W x + b), then a layer: the residual added after the activation."""

    def __init__(self, n, n_out):
        super().__init__()
        self.inner, self.out = nn.Linear(n, n), nn.Linear(n, n_out)

    def forward(self, x):
        return self.out(x + torch.relu(self.inner(x)))


class ResidualBefore(nn.Module):
    """tanh(x + W x + b), then a layer: the residual added to the sums, before the activation."""

    def __init__(self, n, n_out):
        super().__init__()
        self.inner, self.out = nn.Linear(n, n), nn.Linear(n, n_out)

    def forward(self, x):
        return self.out(torch.tanh(x + self.inner(x)))


class PreNormBlock(nn.Module):
    """x + W2 gelu(W1 layer_norm(x)): a transformer's MLP block, then a layer."""

    def __init__(self, n, hidden, n_out):
        super().__init__()
        self.norm, self.up, self.down, self.out = layer_norm(n), nn.Linear(n, hidden), nn.Linear(hidden, n), \
            nn.Linear(n, n_out)

    def forward(self, x):
        return self.out(x + self.down(nn.functional.gelu(self.up(self.norm(x)))))


class ConcatSkip(nn.Module):
    """A layer that reads the inputs and the hidden layer side by side (torch.cat(..., dim=1))."""

    def __init__(self, n, hidden, n_out):
        super().__init__()
        self.inner, self.out = nn.Linear(n, hidden), nn.Linear(n + hidden, n_out)

    def forward(self, x):
        return self.out(torch.cat([x, torch.tanh(self.inner(x))], dim=1))


class TwoHeads(nn.Module):
    """One trunk, two outputs: a linear head and a sigmoid head."""

    def __init__(self, n, hidden):
        super().__init__()
        self.trunk, self.value, self.gate = nn.Linear(n, hidden), nn.Linear(hidden, 2), nn.Linear(hidden, 3)

    def forward(self, x):
        h = torch.relu(self.trunk(x))
        return self.value(h), torch.sigmoid(self.gate(h))


class AroundTheFunction(nn.Module):
    """h + relu(h) of one layer's sums, and the sums' two functions as two outputs: values read before and after
    a function of the same layer."""

    def __init__(self, n, n_out):
        super().__init__()
        self.inner, self.out = nn.Linear(n, n), nn.Linear(n, n_out)

    def forward(self, x):
        h = self.inner(x)
        return self.out(h + torch.relu(h)), torch.sigmoid(h)


class Affine(nn.Module):
    """A linear layer between affine maps of constants, as users write them around a model."""

    def __init__(self, pre, post):
        super().__init__()
        self.linear = nn.Linear(3, 2)
        self.pre, self.post = pre, post

    def forward(self, x):
        return self.post(self.linear(self.pre(x)))


def sequential(*layers):
    return nn.Sequential(*layers)


def layer_norm(n, affine=True):
    """LayerNorm with an epsilon a float holds exactly, and a weight and bias that are not 1 and 0."""
    norm = nn.LayerNorm(n, eps=2.0 ** -16, elementwise_affine=affine)
    if affine:
        with torch.no_grad():
            norm.weight.copy_(torch.randn(n))
            norm.bias.copy_(torch.randn(n))
    return norm


def models():
    """(name, module, input shape, opset, dynamic batch, export options, double bound)."""
    torch.manual_seed(7)
    eps = 2.0 ** -16  # BatchNorm's epsilon, exact as the float ONNX stores it
    bn = nn.BatchNorm1d(5, eps=eps)
    with torch.no_grad():
        bn.running_mean.copy_(torch.randn(5) * 0.3)
        bn.running_var.copy_(torch.rand(5) + 0.5)
        bn.weight.copy_(torch.randn(5))
        bn.bias.copy_(torch.randn(5))
    yield ("gemm_relu", sequential(nn.Linear(4, 6), nn.ReLU(), nn.Linear(6, 3)), (1, 4), 13, True, {}, DOUBLE_BOUND)
    yield ("gemm_opset11_fixed_batch", sequential(nn.Linear(3, 5), nn.Sigmoid(), nn.Linear(5, 2), nn.Softmax(dim=1)),
           (1, 3), 11, False, {}, DOUBLE_BOUND)
    yield ("matmul_bias_first", sequential(nn.Linear(4, 3), nn.Tanh(), nn.Linear(3, 2)), (4,), 17, False, {},
           DOUBLE_BOUND)
    yield ("matmul_bias_second", BiasSecond(3, 4), (1, 3), 17, True, {}, DOUBLE_BOUND)
    yield ("batchnorm_gelu", sequential(nn.Linear(3, 5), bn, nn.GELU(), nn.Linear(5, 2)), (1, 3), 17, True, {},
           DOUBLE_BOUND)
    yield ("activations", sequential(
        nn.Linear(3, 6), nn.LeakyReLU(0.125), nn.Linear(6, 6), nn.ELU(0.75), nn.Linear(6, 6), nn.Softplus(),
        nn.Linear(6, 6), nn.Hardtanh(-0.5, 0.75), nn.Linear(6, 6), nn.ReLU6(), nn.Linear(6, 4),
        nn.LogSoftmax(dim=-1)), (1, 3), 17, True, {}, DOUBLE_BOUND)
    yield ("selu", sequential(nn.Linear(3, 4), nn.SELU(), nn.Linear(4, 2)), (1, 3), 15, True, {}, SELU_DOUBLE_BOUND)
    yield ("double_gemm", sequential(nn.Linear(4, 5), nn.Tanh(), nn.Linear(5, 2)).double(), (1, 4), 17, True, {},
           DOUBLE_BOUND)
    yield ("transpose_unfolded", sequential(nn.Linear(3, 4, bias=False), nn.ReLU(), nn.Linear(4, 2, bias=False)),
           (1, 3), 13, True, {"do_constant_folding": False}, DOUBLE_BOUND)
    yield ("initializers_as_inputs", sequential(nn.Linear(2, 3), nn.Tanh(), nn.Linear(3, 1)), (1, 2), 12, True,
           {"keep_initializers_as_inputs": True}, DOUBLE_BOUND)
    yield ("flatten_reshape", FlattenFirst(), (1, 2, 3), 14, True, {}, DOUBLE_BOUND)
    # The functions written as patterns of nodes, and the newer operators.
    yield ("silu_mish_tanhshrink", sequential(nn.Linear(3, 5), nn.SiLU(), nn.Linear(5, 5), nn.Mish(), nn.Linear(5, 5),
                                              nn.Tanhshrink(), nn.Linear(5, 2)), (1, 3), 13, True, {}, DOUBLE_BOUND)
    yield ("softsign_softplus_beta_celu", sequential(nn.Linear(3, 5), nn.Softsign(), nn.Linear(5, 5),
                                                     nn.Softplus(beta=2.0), nn.Linear(5, 5), nn.CELU(0.5),
                                                     nn.Linear(5, 2)), (1, 3), 12, True, {}, DOUBLE_BOUND)
    yield ("gelu_tanh_double", sequential(nn.Linear(3, 5), nn.GELU(approximate="tanh"), nn.Linear(5, 2)).double(),
           (1, 3), 17, True, {}, DOUBLE_BOUND)
    yield ("gelu_tanh", sequential(nn.Linear(3, 5), nn.GELU(approximate="tanh"), nn.Linear(5, 2)), (1, 3), 11, True,
           {}, FLOAT_CONSTANT_DOUBLE_BOUND)
    yield ("hardswish_hardsigmoid_opset13", sequential(nn.Linear(3, 5), nn.Hardswish(), nn.Linear(5, 5),
                                                       nn.Hardsigmoid(), nn.Linear(5, 2)), (1, 3), 13, True, {},
           FLOAT_CONSTANT_DOUBLE_BOUND)
    yield ("hardswish_opset17", sequential(nn.Linear(3, 5), nn.Hardswish(), nn.Linear(5, 2)), (1, 3), 17, True, {},
           DOUBLE_BOUND)
    yield ("prelu", sequential(nn.Linear(3, 5), nn.PReLU(5, 0.2), nn.Linear(5, 4), nn.PReLU(1, 0.375),
                               nn.Linear(4, 2)), (1, 3), 13, True, {}, DOUBLE_BOUND)
    yield ("layer_norm_opset17", sequential(nn.Linear(3, 5), layer_norm(5), nn.Tanh(), nn.Linear(5, 2)), (1, 3), 17,
           True, {}, DOUBLE_BOUND)
    yield ("layer_norm_opset13", sequential(nn.Linear(3, 5), layer_norm(5), nn.ReLU(), nn.Linear(5, 4),
                                            layer_norm(4, affine=False), nn.Linear(4, 2)), (1, 3), 13, True, {},
           DOUBLE_BOUND)
    # What the operators that pass values on, and batches fixed in the file.
    yield ("view_dropout_max", ViewDropoutMax(), (1, 2, 3), 13, True, {}, DOUBLE_BOUND)
    yield ("view_fixed_batch_4_opset11", ViewDropoutMax(), (1, 2, 3), 11, False, {"batch": 4}, DOUBLE_BOUND)
    yield ("gemm_fixed_batch_32", sequential(nn.Linear(4, 3), nn.Tanh()), (1, 4), 13, False, {"batch": 32},
           DOUBLE_BOUND)
    yield ("column_input_fixed_batch_6", sequential(nn.Linear(1, 2), nn.Sigmoid()), (1, 1), 13, False, {"batch": 6},
           DOUBLE_BOUND)
    yield ("sum_bias_max_relu", SumBias(3, 2), (1, 3), 13, True, {"helper": True}, DOUBLE_BOUND)
    # Older opsets: Clip's bounds as attributes (before 11), BatchNormalization's spatial, Dropout's ratio.
    for opset in (7, 9, 10):
        old_bn = nn.BatchNorm1d(5, eps=eps)
        with torch.no_grad():
            old_bn.running_mean.copy_(torch.randn(5) * 0.3)
            old_bn.running_var.copy_(torch.rand(5) + 0.5)
        yield (f"older_opset{opset}", sequential(nn.Linear(3, 5), old_bn, nn.Hardtanh(-0.5, 0.75), nn.Linear(5, 4),
                                                 nn.ReLU(), nn.Dropout(0.2), nn.Linear(4, 2), nn.Softmax(dim=1)),
               (1, 3), opset, True, {}, DOUBLE_BOUND)
    # Affine maps of constants before and after, kept exactly.
    yield ("affine_div_255_sigmoid_2_1", Affine(lambda x: x / 255, lambda y: torch.sigmoid(y) * 2 - 1), (1, 3), 13,
           True, {}, DOUBLE_BOUND)
    yield ("affine_sub_div_scalars_add_mul", Affine(lambda x: (x - 0.5) / 0.25, lambda y: (y + 1) * 3), (1, 3), 13,
           True, {}, DOUBLE_BOUND)
    yield ("affine_mul_add_reversed_sub", Affine(lambda x: 1 - (x * torch.tensor([2.0, 3.0, 0.5]) +
                                                                torch.tensor([1.0, -1.0, 0.25])),
                                                 lambda y: y * -2 + 1), (1, 3), 13, True, {}, DOUBLE_BOUND)
    # The fault of a Softmax over axis 1 of [batch, 1, n]; over dim -1 it is right.
    yield ("softmax_last_of_3d", sequential(nn.Linear(4, 5), nn.Softmax(dim=-1)), (1, 1, 4), 13, True, {},
           DOUBLE_BOUND)
    # One sample as a column, multiplied from the left (torch.matmul(W, x)).
    yield ("column_vector_matmul_weights_first", ColumnVector(3, 5, 4), (3, 1), 13, False, {}, DOUBLE_BOUND)
    yield ("vector_matmul_weights_first", ColumnVector(3, 5, 2, column=False), (3,), 11, False, {}, DOUBLE_BOUND)
    # Graphs of layers: residuals after and before the activation, a skip by Concat, two outputs.
    yield ("residual_after_opset7", ResidualAfter(4, 2), (1, 4), 7, True, {}, DOUBLE_BOUND)
    yield ("residual_after", ResidualAfter(4, 2), (1, 4), 13, True, {}, DOUBLE_BOUND)
    yield ("residual_before_opset9", ResidualBefore(4, 3), (1, 4), 9, True, {}, DOUBLE_BOUND)
    yield ("pre_norm_block_opset17", PreNormBlock(4, 8, 2), (1, 4), 17, True, {}, DOUBLE_BOUND)
    yield ("concat_skip_opset11", ConcatSkip(3, 4, 2), (1, 3), 11, True, {}, DOUBLE_BOUND)
    yield ("two_outputs_opset17", TwoHeads(3, 5), (1, 3), 17, True, {"outputs": ["y", "z"]}, DOUBLE_BOUND)
    yield ("residual_around_function", AroundTheFunction(3, 2), (1, 3), 13, True, {"outputs": ["y", "z"]},
           DOUBLE_BOUND)


def export(name, module, shape, opset, dynamic, options):
    """The exported model; options "batch" (the fixed batch of the example) and "helper" (the module's own
    onnx.helper model) are this script's, the others torch.onnx.export's."""
    module.eval()
    options = dict(options)
    if options.pop("helper", False):
        model = module.onnx_model()
        onnx.checker.check_model(model, full_check=True)
        return model
    shape = (options.pop("batch", shape[0]),) + tuple(shape[1:])
    outputs = options.pop("outputs", ["y"])
    example = torch.zeros(shape, dtype=next(module.parameters()).dtype)
    axes = dict({"x": {0: "batch"}}, **{name: {0: "batch"} for name in outputs}) if dynamic else None
    buffer = io.BytesIO()
    torch.onnx.export(module, example, buffer, opset_version=opset, input_names=["x"], output_names=outputs,
                      dynamic_axes=axes, **options)
    model = onnx.load_from_string(buffer.getvalue())
    onnx.checker.check_model(model, full_check=True)
    return model


def to_typed_data(model):
    """The same model with its initializers in float_data or double_data, not raw_data."""
    copy = onnx.ModelProto()
    copy.CopyFrom(model)
    for tensor in copy.graph.initializer:
        values = onnx.numpy_helper.to_array(tensor).flatten().tolist()
        tensor.ClearField("raw_data")
        if tensor.data_type == onnx.TensorProto.FLOAT:
            tensor.float_data.extend(values)
        else:
            tensor.double_data.extend(values)
    onnx.checker.check_model(copy, full_check=True)
    return copy


def text(values):
    return " ".join(repr(float(v)) for v in values)


def flat(y):
    """The outputs of one sample in a row: several outputs side by side, in their order."""
    return [v for t in (y if isinstance(y, tuple) else (y,)) for v in t.flatten().tolist()]


def cases(module, shape, count=6):
    generator = torch.Generator().manual_seed(11)
    dtype = next(module.parameters(), torch.zeros(())).dtype
    wide = __import__("copy").deepcopy(module).double()
    lines = []
    for _ in range(count):
        x = (torch.rand(shape, generator=generator, dtype=torch.float64) * 4 - 2).to(dtype)
        with torch.no_grad():
            y = flat(module(x))
            y_wide = flat(wide(x.double()))
        lines.append("case " + text(x.flatten().tolist()) + " | " + text(y) + " | " + text(y_wide))
    return lines


def main():
    os.makedirs(MODELS, exist_ok=True)
    lines = []
    for name, module, shape, opset, dynamic, options, double_bound in models():
        model = export(name, module, shape, opset, dynamic, options)
        variants = [(name, model)]
        if name in ("gemm_relu", "double_gemm"):
            variants.append((name + "_typed_data", to_typed_data(model)))
        for file_name, variant in variants:
            with open(os.path.join(MODELS, file_name + ".onnx"), "wb") as f:
                f.write(variant.SerializeToString())
            lines.append(f"model {file_name}.onnx {FLOAT_BOUND!r} {double_bound!r}")
            lines.extend(cases(module, shape))
    # The normalisations whose axis covers all of a sample's values (the
    # others are refused: make_bad.py).
    for name, model, module, shape, refusal in softmax_axes.cases():
        if refusal is not None:
            continue
        onnx.checker.check_model(model, full_check=True)
        with open(os.path.join(MODELS, name + ".onnx"), "wb") as f:
            f.write(model.SerializeToString())
        lines.append(f"model {name}.onnx {FLOAT_BOUND!r} {DOUBLE_BOUND!r}")
        lines.extend(cases(module, shape))
    graph_nets.write(HERE)
    with open(os.path.join(HERE, "outputs.txt"), "w") as f:
        f.write("# Written by make_fixtures.py (torch " + torch.__version__ + ", onnx " + onnx.__version__ + ")\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
