// SPDX-License-Identifier: MIT
// Firing many rows of a network at once, in double or in float: the one
// place every batch goes through (korvid2_run, korvid2_run_float, the
// tool's runs), and the seam for faster kernels. A kernel that fires
// several rows together (a matrix product per layer) or computes in float
// with vector instructions replaces the body of a FireRows below and
// nothing else: the callers check the values, share rows among threads
// and convert at the edges (korvid2/run_rows.h).
//
// Contracts of both FireRows:
//   - row r reads in[r * in_stride .. + inputs) and writes
//     out[r * out_stride .. + outputs); nothing else of `out` is touched;
//   - rows are independent: the result of a row does not depend on the
//     others, on `rows` or on the thread it runs on;
//   - no checks: inputs are finite (the caller checks), an overflow shows
//     as an infinite or NaN output (the caller checks);
//   - the double one gives, for every row, the bits Fire gives (and so
//     FIRENET);
//   - the float one keeps within the bound documented in docs/runtime.md
//     ("Float32"), whatever order of additions, FMA or vector width it
//     uses;
//   - safe from many threads on one model: scratch space is per thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "kernels/dense.h"
#include "kernels/dense_float_layout.h"
#include "korvid2/network.h"

namespace korvid2::detail {

// A network's weights and biases as float (rounded to nearest), beside the
// double model it was made from, which keeps everything else: sizes,
// activations, steepness, connections and scaling.
struct FloatLayer {
    FloatWeights weights;  // in the panels of the network's kernel
    std::vector<float> biases;
};

struct FloatNetwork {
    std::shared_ptr<const Network> network;
    const FloatDenseKernel* kernel = nullptr;  // the build whose panels the weights are in
    std::vector<FloatLayer> layers;            // one per network->layers
};

// Rounds the weights and biases of `network` to float, laid out for
// `kernel` (by default the one chosen for this processor). A weight beyond
// float's range becomes infinite, so that its products show as an
// overflow when the network is run.
FloatNetwork MakeFloatNetwork(std::shared_ptr<const Network> network);
FloatNetwork MakeFloatNetwork(std::shared_ptr<const Network> network, const FloatDenseKernel& kernel);

void FireRows(const Network& network, std::size_t rows, const double* in, std::size_t in_stride, double* out,
              std::size_t out_stride);

// In float: each input is widened, scaled in double and rounded to float;
// each layer's sums are computed in float from the float weights; the
// steepness and the activation functions are applied in double to those
// sums and the results rounded to float; the outputs are unscaled in
// double and rounded to float.
void FireRows(const FloatNetwork& network, std::size_t rows, const float* in, std::size_t in_stride, float* out,
              std::size_t out_stride);

}  // namespace korvid2::detail
