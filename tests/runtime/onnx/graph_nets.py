# SPDX-License-Identifier: MIT
"""Networks that are graphs of layers, as PyTorch users write them, with
the outputs PyTorch computes for them: each module is written by hand as
a .def file (version 4) into graphs/, and its cases into
graph_outputs.txt, in the format of outputs.txt. make_fixtures.py runs
this; CI does not run PyTorch and reads the committed files.

  residual_mlp      x + relu(W x + b) twice, the add after the function
  resnet_block      relu(x + W2 relu(W1 x + b1) + b2), the add before it
  concat_skip       W cat([x, tanh(V x + c)]) + b
  two_outputs       a shared layer and two heads, their outputs side by side
"""
import os

import torch
from torch import nn

FLOAT_BOUND = 1e-6
DOUBLE_BOUND = 1e-12


def words(values):
    return " ".join(repr(float(v)) for v in values)


def dense(linear, function, parts=""):
    """A .def layer of nn.Linear's weights (row by row) and biases, exactly as the float module holds them."""
    weight = linear.weight.detach()
    text = f"layer {weight.shape[0]} {function}\n{parts}  weights\n"
    for row in weight.tolist():
        text += "    " + words(row) + "\n"
    return text + "  biases " + words(linear.bias.detach().tolist()) + "\n"


def weightless(size, adds):
    return f"layer {size} linear\n  from none\n  add {adds}\n"


class ResidualMlp(nn.Module):
    def __init__(self):
        super().__init__()
        self.first = nn.Linear(4, 4)
        self.second = nn.Linear(4, 4)
        self.out = nn.Linear(4, 2)

    def forward(self, x):
        h = x + torch.relu(self.first(x))
        h = h + torch.tanh(self.second(h))
        return self.out(h)

    def definition(self):
        return ("inputs 4\n" + dense(self.first, "relu") + weightless(4, "inputs 1") + dense(self.second, "tanh") +
                weightless(4, "2 3") + dense(self.out, "linear"))


class ResnetBlock(nn.Module):
    def __init__(self):
        super().__init__()
        self.first = nn.Linear(5, 8)
        self.second = nn.Linear(8, 5)
        self.out = nn.Linear(5, 3)

    def forward(self, x):
        y = torch.relu(x + self.second(torch.relu(self.first(x))))
        return self.out(y)

    def definition(self):
        return ("inputs 5\n" + dense(self.first, "relu") + dense(self.second, "relu", "  add inputs\n") +
                dense(self.out, "linear"))


class ConcatSkip(nn.Module):
    def __init__(self):
        super().__init__()
        self.hidden = nn.Linear(3, 6)
        self.out = nn.Linear(9, 2)

    def forward(self, x):
        return self.out(torch.cat([x, torch.tanh(self.hidden(x))], dim=1))

    def definition(self):
        return "inputs 3\n" + dense(self.hidden, "tanh") + dense(self.out, "linear", "  from inputs 1\n")


class TwoOutputs(nn.Module):
    def __init__(self):
        super().__init__()
        self.shared = nn.Linear(4, 6)
        self.value = nn.Linear(6, 2)
        self.gate = nn.Linear(6, 1)

    def forward(self, x):
        shared = torch.relu(self.shared(x))
        return self.value(shared), torch.sigmoid(self.gate(shared))

    def definition(self):
        return ("inputs 4\n" + dense(self.shared, "relu") + dense(self.value, "linear") +
                dense(self.gate, "logistic", "  from 1\n") + "outputs 2 3\n")


def flat(outputs):
    """A module's outputs, one or several, side by side for each row."""
    if isinstance(outputs, tuple):
        return torch.cat(outputs, dim=1).flatten().tolist()
    return outputs.flatten().tolist()


def cases(module, width, count=6):
    generator = torch.Generator().manual_seed(11)
    wide = __import__("copy").deepcopy(module).double()
    lines = []
    for _ in range(count):
        x = (torch.rand((1, width), generator=generator, dtype=torch.float64) * 4 - 2).float()
        with torch.no_grad():
            y = flat(module(x))
            y_wide = flat(wide(x.double()))
        lines.append("case " + words(x.flatten().tolist()) + " | " + words(y) + " | " + words(y_wide))
    return lines


def write(here):
    torch.manual_seed(2027)
    folder = os.path.join(here, "graphs")
    os.makedirs(folder, exist_ok=True)
    lines = ["# Written by make_fixtures.py (graph_nets.py, torch " + torch.__version__ + ")"]
    for name, module, width in (("residual_mlp", ResidualMlp(), 4), ("resnet_block", ResnetBlock(), 5),
                                ("concat_skip", ConcatSkip(), 3), ("two_outputs", TwoOutputs(), 4)):
        module.eval()
        with open(os.path.join(folder, name + ".def"), "w") as f:
            f.write("KORVID2-DEF 4\n# " + type(module).__name__ + " of graph_nets.py\n" + module.definition() +
                    "end\n")
        lines.append(f"model {name}.def {FLOAT_BOUND!r} {DOUBLE_BOUND!r}")
        lines.extend(cases(module, width))
    with open(os.path.join(here, "graph_outputs.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
