// SPDX-License-Identifier: MIT
#include "korvid2/fire.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "model/activation.h"
#include "kernels/dense.h"
#include "kernels/dense_layout.h"
#include "model/fann_sums.h"
#include "model/graph_firing.h"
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

// The pass itself: for a chain in two scratch vectors of the widest
// layer's size, else in the graph's buffers.
void FireChain(const Network& network, std::span<const double> inputs, std::span<double> outputs, double* front,
               double* back) {
    // The inputs are copied first, so the caller may pass one block as both.
    std::copy_n(inputs.begin(), network.inputs, front);
    detail::ScaleInputs(network.input_scaling, front, network.inputs);
    double* result = FireLayers(network, front, back);
    detail::UnscaleOutputs(network.output_scaling, result, network.Outputs());
    std::copy_n(result, network.Outputs(), outputs.begin());
}

void FireGraph(const Network& network, std::span<const double> inputs, std::span<double> outputs,
               const detail::GraphBuffers<double>& buffers) {
    std::copy_n(inputs.begin(), network.inputs, buffers.all);
    detail::ScaleInputs(network.input_scaling, buffers.all, network.inputs);
    double* result = detail::FireGraph(
        network, buffers,
        [&](std::size_t l, const double* x, double* y) { Sums(network.layers[l], network.inputs, x, y); },
        [&](std::size_t l, double* y) { detail::ActivateLayer(network.layers[l], y); });
    detail::UnscaleOutputs(network.output_scaling, result, network.Outputs());
    std::copy_n(result, network.Outputs(), outputs.begin());
}

// A small graph's buffers on the stack: its values, those it gathers and
// where its sources start.
constexpr std::size_t kStackSources = 32;

bool FitsOnStack(const Network& network) {
    return network.AllValues() <= kFireOnStackValues && detail::GatheredValues(network) <= kFireOnStackValues &&
           network.layers.size() + 2 <= kStackSources;
}

}  // namespace

bool Fire(const Network& network, std::span<const double> inputs, std::span<double> outputs) {
    if (inputs.size() < network.inputs || outputs.size() < network.Outputs()) return false;
    // A small network's values fit on the stack: no per-thread storage to
    // look up, which would cost a small network's firing a tenth.
    if (network.IsChain()) {
        const std::size_t widest = network.WidestVector();
        if (widest <= kFireOnStackValues) {
            double front[kFireOnStackValues];
            double back[kFireOnStackValues];
            FireChain(network, inputs, outputs, front, back);
            return true;
        }
        // Kept per thread, so that a firing allocates nothing once they
        // are large enough.
        thread_local std::vector<double> front;
        thread_local std::vector<double> back;
        if (front.size() < widest) front.resize(widest);
        if (back.size() < widest) back.resize(widest);
        FireChain(network, inputs, outputs, front.data(), back.data());
        return true;
    }
    if (FitsOnStack(network)) {
        double all[kFireOnStackValues];
        double gathered[kFireOnStackValues];
        std::size_t starts[kStackSources];
        detail::PlaceSources(network, starts);
        FireGraph(network, inputs, outputs, {all, gathered, starts});
        return true;
    }
    thread_local detail::GraphScratch<double> scratch;
    FireGraph(network, inputs, outputs, scratch.For(network));
    return true;
}

void PrepareForFiring(Network& network) {
    for (Layer& layer : network.layers) {
        if (layer.weight_order == WeightOrder::RowBlocks || !layer.steepness.empty() || !layer.HasWeights()) continue;
        detail::ToRowBlocks(layer.weights.data(), layer.size, layer.inputs);
        layer.weight_order = WeightOrder::RowBlocks;
    }
}

}  // namespace korvid2
