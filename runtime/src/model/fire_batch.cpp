// SPDX-License-Identifier: MIT
// Rows go through the network in groups of up to kGroupRows, each group's
// values of one layer side by side (row after row, a layer's width apart)
// in two per-thread buffers that the layers write into alternately. A
// network with a layer that reads all earlier values fires row by row.
#include "model/fire_batch.h"

#include <algorithm>
#include <span>
#include <vector>

#include "kernels/dense.h"
#include "korvid2/fire.h"
#include "model/activation.h"
#include "model/fann_sums.h"
#include "model/scaling.h"

namespace korvid2::detail {
namespace {

// Rows per group: enough that the weights are read from memory once for
// many rows, few enough that the group's values stay in the caches.
constexpr std::size_t kGroupRows = 64;

// One layer for `count` rows: x holds them layer.inputs apart, y gets
// them layer.size apart.
void FireLayer(const Layer& layer, std::size_t network_inputs, std::size_t count, const double* x, double* y) {
    if (layer.weight_order == WeightOrder::RowBlocks) {
        DenseForwardBlocksOfSamples(layer.weights.data(), layer.biases.data(), layer.size, layer.inputs, x,
                                    layer.inputs, y, layer.size, count);
    } else {
        for (std::size_t r = 0; r < count; ++r) {
            const double* xr = x + r * layer.inputs;
            double* yr = y + r * layer.size;
            if (layer.steepness.empty()) {
                DenseForward(layer.weights.data(), layer.biases.data(), layer.size, layer.inputs, xr, yr);
            } else {
                FannSums(layer, network_inputs, xr, yr);
            }
        }
    }
    if (ActsValueByValue(layer)) {  // the whole group at once
        Activate(layer.activation, layer.parameters, y, count * layer.size);
    } else {
        for (std::size_t r = 0; r < count; ++r) ActivateLayer(layer, y + r * layer.size);
    }
}

void FireGroup(const Network& network, std::size_t count, const double* in, std::size_t in_stride, double* out,
               std::size_t out_stride, std::vector<double>& front, std::vector<double>& back) {
    const std::size_t inputs = network.inputs;
    for (std::size_t r = 0; r < count; ++r) {
        double* x = front.data() + r * inputs;
        std::copy_n(in + r * in_stride, inputs, x);
        ScaleInputs(network.input_scaling, x, inputs);
    }
    for (const Layer& layer : network.layers) {
        FireLayer(layer, inputs, count, front.data(), back.data());
        front.swap(back);
    }
    const std::size_t outputs = network.Outputs();
    for (std::size_t r = 0; r < count; ++r) {
        double* y = front.data() + r * outputs;
        UnscaleOutputs(network.output_scaling, y, outputs);
        std::copy_n(y, outputs, out + r * out_stride);
    }
}

}  // namespace

void FireBatch(const Network& network, std::size_t rows, const double* in, std::size_t in_stride, double* out,
               std::size_t out_stride) {
    if (network.HasAllEarlierLayers() || rows == 1) {
        for (std::size_t r = 0; r < rows; ++r) {
            Fire(network, std::span(in + r * in_stride, network.inputs),
                 std::span(out + r * out_stride, network.Outputs()));
        }
        return;
    }
    thread_local std::vector<double> front;
    thread_local std::vector<double> back;
    const std::size_t group = std::min(rows, kGroupRows);
    const std::size_t size = group * network.WidestVector();
    if (front.size() < size) front.resize(size);
    if (back.size() < size) back.resize(size);
    for (std::size_t first = 0; first < rows; first += group) {
        const std::size_t count = std::min(group, rows - first);
        FireGroup(network, count, in + first * in_stride, in_stride, out + first * out_stride, out_stride, front,
                  back);
    }
}

}  // namespace korvid2::detail
