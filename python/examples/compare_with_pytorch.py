# SPDX-License-Identifier: MIT
"""Runs one network in PyTorch and in Korvid 2 and compares the answers.

A small PyTorch model (10 inputs, a tanh layer, a ReLU layer, one linear
output) is exported to ONNX with torch.onnx.export, opened with korvid2
and fired on the same samples as the model itself: once as trained, in
float32, and once in float64. Korvid 2 computes in double, so the float32
model differs by PyTorch's float32 rounding (about 1e-7) and the float64
one by the last bit (about 1e-16).

    python3 compare_with_pytorch.py
"""

import os
import tempfile

import numpy as np
import torch

import korvid2


def compare(model: torch.nn.Module, samples: np.ndarray, dtype: torch.dtype) -> float:
    """The largest difference between PyTorch's outputs and Korvid 2's."""
    model = model.to(dtype)
    with torch.no_grad():
        expected = model(torch.from_numpy(samples).to(dtype)).double().numpy()
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "model.onnx")
        torch.onnx.export(model, torch.zeros(1, samples.shape[1], dtype=dtype), path,
                          input_names=["x"], output_names=["y"],
                          dynamic_axes={"x": {0: "batch"}, "y": {0: "batch"}})
        with korvid2.open(path) as net:
            got = net.fire(samples)  # one sample per row, on several threads
    return float(np.max(np.abs(got - expected)))


def main() -> dict:
    torch.manual_seed(0)
    model = torch.nn.Sequential(
        torch.nn.Linear(10, 32), torch.nn.Tanh(),
        torch.nn.Linear(32, 16), torch.nn.ReLU(),
        torch.nn.Linear(16, 1),
    )
    samples = np.random.default_rng(0).normal(size=(10000, 10))
    differences = {dtype: compare(model, samples, dtype) for dtype in (torch.float32, torch.float64)}
    for dtype, difference in differences.items():
        print(f"{dtype}: {len(samples)} samples, largest difference {difference:.3g}")
    return differences


if __name__ == "__main__":
    main()
