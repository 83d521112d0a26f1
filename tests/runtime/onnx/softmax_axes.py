# SPDX-License-Identifier: MIT
"""Softmax and LogSoftmax over every axis of inputs of rank 2 and 3, at
opset 13 (one axis) and opset 11 (the input coerced to a matrix at the
axis). The runtime normalises over all of a sample's values, so it must
compute exactly the cases where the axis covers all of them and refuse the
others, saying why. make_fixtures.py writes the computed cases with
PyTorch's outputs, make_bad.py the refused ones with their messages.
"""
import numpy as np
import torch
from onnx import TensorProto, helper, numpy_helper

# One sample's dims (after the dynamic batch).
SAMPLE_SHAPES = [(5,), (1, 5), (5, 1), (2, 3)]


def _normalised_group(sample, axis, opset):
    """How many of a sample's values one normalisation covers; None across the batch."""
    dims = (None,) + sample
    axis = axis + len(dims) if axis < 0 else axis
    if axis == 0:
        return None
    if opset >= 13:
        return dims[axis]
    return int(np.prod(dims[axis:]))


def _refusal(sample, axis, opset):
    """The message text of a refusal, or None when the case is computed."""
    group = _normalised_group(sample, axis, opset)
    count = int(np.prod(sample))
    if group is None:
        return "normalises across the batch"
    if group == count:
        return None
    if group == 1:
        return "normalises each value alone"
    return f"normalises groups of {group} of the sample's {count} values"


def _reference(op, axis, opset):
    """What the node computes on a [batch, *sample] tensor, by the operator's definition."""
    def run(y):
        f = torch.softmax if op == "Softmax" else torch.log_softmax
        if opset >= 13:
            return f(y, dim=axis)
        a = axis + y.dim() if axis < 0 else axis
        rows = int(np.prod(y.shape[:a]))
        return f(y.reshape(rows, -1), dim=1).reshape(y.shape)
    return run


class AxisModule(torch.nn.Module):
    """x @ W (for a vector sample) then the normalisation, in torch."""

    def __init__(self, weights, reference):
        super().__init__()
        self.w = None if weights is None else torch.nn.Parameter(torch.tensor(weights))
        self.reference = reference

    def forward(self, x):
        y = x if self.w is None else x @ self.w
        return self.reference(y)


def cases():
    """(name, model, module, input shape with a batch of 1, refusal text or None)."""
    rng = np.random.default_rng(13)
    for op, opset in (("Softmax", 13), ("LogSoftmax", 13), ("Softmax", 11)):
        for sample in SAMPLE_SHAPES:
            rank = len(sample) + 1
            for axis in range(-rank, rank):
                vector = sample[-1] == int(np.prod(sample))
                nodes, initializers, weights = [], [], None
                source = "x"
                if vector:
                    # A matrix product first: the shape it gives is what the axis counts on.
                    n = sample[-1]
                    weights = rng.standard_normal((n, n)).astype(np.float32)
                    initializers.append(numpy_helper.from_array(weights, "W"))
                    nodes.append(helper.make_node("MatMul", ["x", "W"], ["h"], name="matmul"))
                    source = "h"
                nodes.append(helper.make_node(op, [source], ["y"], name="normalise", axis=axis))
                dims = ["batch", *sample]
                graph = helper.make_graph(nodes, "g", [helper.make_tensor_value_info("x", TensorProto.FLOAT, dims)],
                                          [helper.make_tensor_value_info("y", TensorProto.FLOAT, dims)],
                                          initializer=initializers)
                model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
                model.ir_version = 7
                shape_name = "x".join(str(d) for d in sample)
                name = f"{op.lower()}{opset}_{shape_name}_axis{axis}".replace("-", "m")
                module = AxisModule(weights, _reference(op, axis, opset))
                yield name, model, module, (1, *sample), _refusal(sample, axis, opset)
