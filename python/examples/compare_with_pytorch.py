# SPDX-License-Identifier: MIT
"""Runs one network in PyTorch and in Korvid 2 and compares the answers.

A small PyTorch model (10 inputs, a tanh layer, a ReLU layer, one linear
output) is exported to a network definition file, opened with korvid2 and
fired on the same samples as the model itself. Prints the largest
difference between the two, which is rounding only.

    python3 compare_with_pytorch.py
"""

import os
import tempfile

import numpy as np
import torch

import korvid2

ACTIVATIONS = {torch.nn.Tanh: "tanh", torch.nn.ReLU: "relu", torch.nn.Sigmoid: "logistic",
               torch.nn.Identity: "linear"}


def export_def(model: torch.nn.Sequential, path: str) -> None:
    """Writes a Sequential of Linear layers, each followed by one of the
    activations above (or by nothing: linear), as a .def file."""
    modules = list(model)
    lines = ["KORVID2-DEF 1", f"inputs {modules[0].in_features}"]
    for i, module in enumerate(modules):
        if not isinstance(module, torch.nn.Linear):
            continue
        after = modules[i + 1] if i + 1 < len(modules) else torch.nn.Identity()
        activation = ACTIVATIONS.get(type(after), "linear")
        weights = module.weight.detach().double().numpy()
        lines.append(f"layer {module.out_features} {activation}")
        lines.append("  weights")
        lines += ["    " + " ".join(repr(float(w)) for w in row) for row in weights]
        lines.append("  biases " + " ".join(repr(float(b)) for b in module.bias.detach().double().numpy()))
    lines.append("end")
    with open(path, "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")


def main() -> float:
    torch.manual_seed(0)
    model = torch.nn.Sequential(
        torch.nn.Linear(10, 32), torch.nn.Tanh(),
        torch.nn.Linear(32, 16), torch.nn.ReLU(),
        torch.nn.Linear(16, 1),
    ).double()
    samples = np.random.default_rng(0).normal(size=(10000, 10))
    with torch.no_grad():
        expected = model(torch.from_numpy(samples)).numpy()

    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "model.def")
        export_def(model, path)
        with korvid2.open(path) as net:
            got = net.fire(samples)

    difference = float(np.max(np.abs(got - expected)))
    print(f"{len(samples)} samples, largest difference {difference:.3g}")
    return difference


if __name__ == "__main__":
    main()
