// SPDX-License-Identifier: MIT
// Rows go through the network in groups of up to kGroupRows, each group's
// values of one layer side by side (row after row, a layer's width apart)
// in two per-thread buffers that the layers write into alternately. A
// network that is not a chain of layers fires row by row.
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

// Float sums of one layer for `count` rows, then its functions in double
// (through `wide`), rounded back to float.
void FireFloatLayer(const FloatNetwork& model, std::size_t l, std::size_t count, const float* x, float* y,
                    std::vector<double>& wide) {
    const FloatLayer& rounded = model.layers[l];
    const Layer& layer = model.network->layers[l];
    DenseForwardFloatPanelsOfSamples(*model.kernel, rounded.weights.data(), rounded.biases.data(), layer.size,
                                     layer.inputs, x, layer.inputs, y, layer.size, count);
    const std::size_t values = count * layer.size;
    if (ActivateFloats(layer, y, values)) return;  // the whole group at once
    const bool together = ActsValueByValue(layer);
    std::copy_n(y, values, wide.begin());
    if (together) {
        Activate(layer.activation, layer.parameters, wide.data(), values);
    } else {
        for (std::size_t r = 0; r < count; ++r) ActivateLayer(layer, wide.data() + r * layer.size);
    }
    std::transform(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(values), y,
                   [](double v) { return static_cast<float>(v); });
}

}  // namespace

void FireBatch(const Network& network, std::size_t rows, const double* in, std::size_t in_stride, double* out,
               std::size_t out_stride) {
    if (!network.IsChain() || rows == 1) {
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

void FireFloatBatch(const FloatNetwork& model, std::size_t rows, const float* in, std::size_t in_stride, float* out,
                    std::size_t out_stride) {
    const Network& network = *model.network;
    thread_local std::vector<float> front;
    thread_local std::vector<float> back;
    thread_local std::vector<double> wide;
    const std::size_t group = std::min(rows, kGroupRows);
    const std::size_t size = group * network.WidestVector();
    if (front.size() < size) front.resize(size);
    if (back.size() < size) back.resize(size);
    if (wide.size() < size) wide.resize(size);
    const std::size_t inputs = network.inputs;
    const std::size_t outputs = network.Outputs();
    const auto narrow = [](double v) { return static_cast<float>(v); };
    for (std::size_t first = 0; first < rows; first += group) {
        const std::size_t count = std::min(group, rows - first);
        for (std::size_t r = 0; r < count; ++r) {
            double* x = wide.data() + r * inputs;
            std::copy_n(in + (first + r) * in_stride, inputs, x);
            ScaleInputs(network.input_scaling, x, inputs);
            std::transform(x, x + inputs, front.data() + r * inputs, narrow);
        }
        for (std::size_t l = 0; l < network.layers.size(); ++l) {
            FireFloatLayer(model, l, count, front.data(), back.data(), wide);
            front.swap(back);
        }
        for (std::size_t r = 0; r < count; ++r) {
            double* y = wide.data() + r * outputs;
            std::copy_n(front.data() + r * outputs, outputs, y);
            UnscaleOutputs(network.output_scaling, y, outputs);
            std::transform(y, y + outputs, out + (first + r) * out_stride, narrow);
        }
    }
}

}  // namespace korvid2::detail
