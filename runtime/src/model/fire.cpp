// SPDX-License-Identifier: MIT
#include "korvid2/fire.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "model/activation.h"
#include "kernels/dense.h"
#include "kernels/dense_layout.h"
#include "model/fann_sums.h"
#include "model/scaling.h"

namespace korvid2 {
namespace {

// A layer's sums: FANN's neurons (those with a steepness) in FANN's order.
void Sums(const Layer& layer, std::size_t network_inputs, const double* x, double* y) {
    if (layer.weight_order == WeightOrder::RowBlocks) {
        detail::DenseForwardBlocks(layer.weights.data(), layer.biases.data(), layer.size, layer.inputs, x, y);
    } else if (layer.steepness.empty()) {
        detail::DenseForward(layer.weights.data(), layer.biases.data(), layer.size, layer.inputs, x, y);
    } else {
        detail::FannSums(layer, network_inputs, x, y);
    }
}

// Two vectors that layers write into alternately; returns the one that
// holds the last layer's values.
double* FireLayers(const Network& network, double* front, double* back) {
    for (const Layer& layer : network.layers) {
        Sums(layer, network.inputs, front, back);
        detail::ActivateLayer(layer, back);
        std::swap(front, back);
    }
    return front;
}

// When some layer reads all earlier values: one vector holds the inputs
// and every layer's values one after the other; each layer reads its part
// (or everything before it) and writes its own part.
void FireKeepingAll(const Network& network, double* all) {
    std::size_t previous = 0;  // where the previous layer's values start
    std::size_t end = network.inputs;
    for (const Layer& layer : network.layers) {
        const double* x = all + (layer.reads == LayerInputs::AllEarlier ? 0 : previous);
        double* y = all + end;
        Sums(layer, network.inputs, x, y);
        detail::ActivateLayer(layer, y);
        previous = end;
        end += layer.size;
    }
}

// The pass itself, in two scratch vectors of `widest` values each (the
// second unused when every value is kept).
void FireWith(const Network& network, bool keep_all, std::span<const double> inputs, std::span<double> outputs,
              double* front, double* back) {
    const std::size_t outputs_count = network.Outputs();
    // The inputs are copied first, so the caller may pass one block as both.
    std::copy_n(inputs.begin(), network.inputs, front);
    detail::ScaleInputs(network.input_scaling, front, network.inputs);
    double* result = nullptr;
    if (keep_all) {
        FireKeepingAll(network, front);
        result = front + network.AllValues() - outputs_count;
    } else {
        result = FireLayers(network, front, back);
    }
    detail::UnscaleOutputs(network.output_scaling, result, outputs_count);
    std::copy_n(result, outputs_count, outputs.begin());
}

}  // namespace

bool Fire(const Network& network, std::span<const double> inputs, std::span<double> outputs) {
    if (inputs.size() < network.inputs || outputs.size() < network.Outputs()) return false;
    const bool keep_all = network.HasAllEarlierLayers();
    const std::size_t widest = keep_all ? network.AllValues() : network.WidestVector();
    if (widest <= kFireOnStackValues) {
        // A small network's values fit on the stack: no per-thread storage
        // to look up, which would cost a small network's firing a tenth.
        double front[kFireOnStackValues];
        double back[kFireOnStackValues];
        FireWith(network, keep_all, inputs, outputs, front, back);
        return true;
    }
    // Kept per thread, so that a firing allocates nothing once they are
    // large enough.
    thread_local std::vector<double> front;
    thread_local std::vector<double> back;
    if (front.size() < widest) front.resize(widest);
    if (!keep_all && back.size() < widest) back.resize(widest);
    FireWith(network, keep_all, inputs, outputs, front.data(), back.data());
    return true;
}

void PrepareForFiring(Network& network) {
    for (Layer& layer : network.layers) {
        if (layer.weight_order == WeightOrder::RowBlocks || !layer.steepness.empty()) continue;
        detail::ToRowBlocks(layer.weights.data(), layer.size, layer.inputs);
        layer.weight_order = WeightOrder::RowBlocks;
    }
}

}  // namespace korvid2
