// SPDX-License-Identifier: MIT
#include "korvid2/fire.h"

#include <algorithm>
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

// Two vectors that layers write into alternately.
void FireLayers(const Network& network, std::vector<double>& front, std::vector<double>& back) {
    for (const Layer& layer : network.layers) {
        Sums(layer, network.inputs, front.data(), back.data());
        detail::ActivateLayer(layer, back.data());
        front.swap(back);
    }
}

// When some layer reads all earlier values: one vector holds the inputs
// and every layer's values one after the other; each layer reads its part
// (or everything before it) and writes its own part.
void FireKeepingAll(const Network& network, std::vector<double>& all) {
    std::size_t previous = 0;  // where the previous layer's values start
    std::size_t end = network.inputs;
    for (const Layer& layer : network.layers) {
        const double* x = all.data() + (layer.reads == LayerInputs::AllEarlier ? 0 : previous);
        double* y = all.data() + end;
        Sums(layer, network.inputs, x, y);
        detail::ActivateLayer(layer, y);
        previous = end;
        end += layer.size;
    }
}

}  // namespace

bool Fire(const Network& network, std::span<const double> inputs, std::span<double> outputs) {
    const std::size_t outputs_count = network.Outputs();
    if (inputs.size() < network.inputs || outputs.size() < outputs_count) return false;
    // Kept per thread, so that a firing allocates nothing once they are
    // large enough.
    thread_local std::vector<double> front;
    thread_local std::vector<double> back;
    const bool keep_all = network.HasAllEarlierLayers();
    const std::size_t widest = keep_all ? network.AllValues() : network.WidestVector();
    if (front.size() < widest) front.resize(widest);
    if (!keep_all && back.size() < widest) back.resize(widest);
    // The inputs are copied first, so the caller may pass one block as both.
    std::copy_n(inputs.begin(), network.inputs, front.begin());
    detail::ScaleInputs(network.input_scaling, front.data(), network.inputs);
    double* result = front.data();
    if (keep_all) {
        FireKeepingAll(network, front);
        result += network.AllValues() - outputs_count;
    } else {
        FireLayers(network, front, back);
        result = front.data();  // the swaps leave the last layer's values in front
    }
    detail::UnscaleOutputs(network.output_scaling, result, outputs_count);
    std::copy_n(result, outputs_count, outputs.begin());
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
