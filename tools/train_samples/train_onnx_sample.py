#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Trains the ONNX sample network netfile9.onnx in PyTorch and exports it.

    /usr/bin/python3 tools/train_samples/train_onnx_sample.py

Needs Debian's python3-torch and python3-onnx; CI does not retrain. It reads
tools/train_samples/data/diabetes.csv, holds out every fifth row (rows 1, 6,
11, ... as the FANN samples do), trains a 10-4-1 network with batch
normalisation and GELU on the rest, and writes
runtime/drive_c/temp/tvantor/netfile9.onnx with torch.onnx.export. The
inputs are standardised and the output scaled back inside the module, so the
file takes raw values and gives the raw progression; the names of the
inputs and the output go into the model's metadata, where the runtime reads
them. It prints the fit and what the exported module gives for the first
row of the data set.
"""
import csv
import io
import os

import onnx
import torch
from torch import nn

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tools", "train_samples", "data", "diabetes.csv")
OUT = os.path.join(ROOT, "runtime", "drive_c", "temp", "tvantor", "netfile9.onnx")
INPUT_NAMES = ["age", "sex", "bmi", "bp", "s1", "s2", "s3", "s4", "s5", "s6"]
OUTPUT_NAMES = ["progression"]


class Progression(nn.Module):
    """Raw measurements in, raw progression out."""

    def __init__(self, x_mean, x_sd, y_mean, y_sd):
        super().__init__()
        self.register_buffer("x_mean", x_mean)
        self.register_buffer("x_sd", x_sd)
        self.register_buffer("y_mean", y_mean)
        self.register_buffer("y_sd", y_sd)
        self.body = nn.Sequential(nn.Linear(10, 4), nn.BatchNorm1d(4), nn.GELU(), nn.Linear(4, 1))

    def forward(self, x):
        return self.body((x - self.x_mean) / self.x_sd) * self.y_sd + self.y_mean


def load():
    with open(DATA, newline="") as f:
        rows = [[float(v) for v in row] for row in list(csv.reader(f))[1:]]
    data = torch.tensor(rows, dtype=torch.float32)
    return data[:, :10], data[:, 10:]


def r2_rmse(prediction, target):
    residual = ((prediction - target) ** 2).sum()
    total = ((target - target.mean()) ** 2).sum()
    return float(1 - residual / total), float((residual / len(target)).sqrt())


def main():
    torch.manual_seed(2024)
    torch.set_num_threads(1)
    x, y = load()
    held_out = torch.arange(len(x)) % 5 == 0
    x_train, y_train = x[~held_out], y[~held_out]
    model = Progression(x_train.mean(0), x_train.std(0), y_train.mean(0), y_train.std(0))
    optimiser = torch.optim.Adam(model.parameters(), lr=0.01, weight_decay=1e-3)
    for _ in range(150):
        model.train()
        optimiser.zero_grad()
        # The loss on standardised targets, as the FANN samples train.
        loss = (((model(x_train) - y_train) / model.y_sd) ** 2).mean()
        loss.backward()
        optimiser.step()
    model.eval()
    with torch.no_grad():
        for name, mask in (("training", ~held_out), ("held-out", held_out)):
            r2, rmse = r2_rmse(model(x[mask]), y[mask])
            print(f"{name} rows: R2 {r2:.3f}, RMSE {rmse:.1f}")
        print("first row:", " ".join(f"{v:g}" for v in x[0].tolist()), "->", repr(model(x[:1]).item()))
    buffer = io.BytesIO()
    torch.onnx.export(model, x[:1], buffer, opset_version=17, input_names=["x"], output_names=["y"],
                      dynamic_axes={"x": {0: "batch"}, "y": {0: "batch"}})
    exported = onnx.load_from_string(buffer.getvalue())
    onnx.helper.set_model_props(exported, {"korvid2.input_names": "\n".join(INPUT_NAMES),
                                           "korvid2.output_names": "\n".join(OUTPUT_NAMES)})
    onnx.checker.check_model(exported, full_check=True)
    with open(OUT, "wb") as f:
        f.write(exported.SerializeToString())
    print("wrote", os.path.relpath(OUT, ROOT), "with operators", " ".join(n.op_type for n in exported.graph.node))


if __name__ == "__main__":
    main()
