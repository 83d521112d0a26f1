// SPDX-License-Identifier: MIT
// ONNX Runtime (npm onnxruntime-node) run through Node on rows of inputs,
// for the tests that compare its outputs with firing's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvid2::test {

// Why ONNX Runtime cannot be run here (no node, or not installed by
// scripts/onnxruntime.sh), or empty.
std::string OrtMissing();

// Rows of random inputs uniform in [-2, 2].
std::vector<std::vector<double>> RandomRows(std::size_t width, unsigned seed, std::size_t count = 4);

// ONNX Runtime's outputs for the rows, or empty with `error` set to what
// it said.
std::vector<std::vector<double>> OrtOutputs(const std::filesystem::path& model, bool float32,
                                            const std::vector<std::vector<double>>& rows, std::string& error);

// python3-onnx's checker with its full check: "ok\n", or what it said.
std::string OnnxCheckerVerdict(const std::filesystem::path& model);

}  // namespace korvid2::test
