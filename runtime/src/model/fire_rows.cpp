// SPDX-License-Identifier: MIT
// The forms of FireRows: several rows per pass over each layer's weights
// (fire_batch.h), and float row after row through the loops below for one
// row or a network that is not a chain (graph_firing.h). See fire_rows.h
// for the contracts a faster form must keep.
#include "model/fire_rows.h"

#include <algorithm>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "korvid2/fire.h"
#include "model/activation.h"
#include "kernels/dense.h"
#include "kernels/dense_layout.h"
#include "model/fire_batch.h"
#include "model/graph_firing.h"
#include "model/scaling.h"
#include "parallel/parallel.h"

namespace korvid2::detail {
namespace {

// Scratch of one thread: the float values of the layers (two vectors for
// a chain, every layer's for a graph), the double values of one layer
// while its functions are applied, and the order this thread's next fire
// reads the panels in (every other fire the other way: see PanelOrder).
struct FloatScratch {
    std::vector<float> front;
    std::vector<float> back;
    GraphScratch<float> graph;
    std::vector<double> wide;
    PanelOrder order = PanelOrder::FirstToLast;

    PanelOrder NextOrder() {
        order = order == PanelOrder::FirstToLast ? PanelOrder::LastToFirst : PanelOrder::FirstToLast;
        return order;
    }
};

FloatScratch& ThreadScratch() {
    thread_local FloatScratch scratch;
    return scratch;
}

void Grow(std::vector<float>& values, std::size_t size) {
    if (values.size() < size) values.resize(size);
}

void FloatSums(const FloatDenseKernel& kernel, const FloatLayer& rounded, const Layer& layer, const float* x,
               float* y, PanelOrder order) {
    DenseForwardFloatPanels(kernel, rounded.weights.data(), rounded.biases.data(), layer.size, layer.inputs, x, y,
                            order);
}

// Steepness and activation in double on the float sums (through `wide`,
// room for the layer, unless the function has a float form), rounded back.
void ActivateFloat(const Layer& layer, float* values, double* wide) {
    if (ActivateFloats(layer, values, layer.size)) return;
    std::copy_n(values, layer.size, wide);
    ActivateLayer(layer, wide);
    std::transform(wide, wide + layer.size, values, [](double v) { return static_cast<float>(v); });
}

void ActivateFloat(const Layer& layer, float* values, std::vector<double>& wide) {
    if (wide.size() < layer.size) wide.resize(layer.size);
    ActivateFloat(layer, values, wide.data());
}

// The inputs widened, scaled in double and rounded to float.
void ScaledFloatInputs(const Network& network, const float* x, double* wide, float* scaled) {
    std::copy_n(x, network.inputs, wide);
    ScaleInputs(network.input_scaling, wide, network.inputs);
    std::transform(wide, wide + network.inputs, scaled, [](double v) { return static_cast<float>(v); });
}

// The outputs widened, unscaled in double and rounded to float.
void UnscaledFloatOutputs(const Network& network, const float* result, double* wide, float* y) {
    const std::size_t outputs = network.Outputs();
    std::copy_n(result, outputs, wide);
    UnscaleOutputs(network.output_scaling, wide, outputs);
    std::transform(wide, wide + outputs, y, [](double v) { return static_cast<float>(v); });
}

// One row of a chain whose vectors fit on the stack: no per-thread
// storage to look up, which would cost a small network's one-sample fire
// a sixth (as in the double Fire). Without scaling the caller's inputs
// are read and its outputs written as they are: float to double and back
// changes no value.
bool FireSmallFloatChain(const FloatNetwork& model, const float* x, float* y) {
    const Network& network = *model.network;
    if (!network.IsChain() || network.WidestVector() > kFireOnStackValues) return false;
    double wide[kFireOnStackValues];
    float values[2][kFireOnStackValues];
    const float* from = x;
    if (!std::holds_alternative<std::monostate>(network.input_scaling)) {
        ScaledFloatInputs(network, x, wide, values[1]);
        from = values[1];
    }
    float* to = values[0];
    for (std::size_t l = 0; l < network.layers.size(); ++l) {
        const Layer& layer = network.layers[l];
        // Layers this small sit in L2 whatever the order.
        FloatSums(*model.kernel, model.layers[l], layer, from, to, PanelOrder::FirstToLast);
        ActivateFloat(layer, to, wide);
        from = to;
        to = to == values[0] ? values[1] : values[0];
    }
    if (std::holds_alternative<std::monostate>(network.output_scaling)) {
        std::copy_n(from, network.Outputs(), y);
    } else {
        UnscaledFloatOutputs(network, from, wide, y);
    }
    return true;
}

// One row; `front` (for a graph, the start of graph.all) holds the scaled
// inputs on entry. Returns the outputs' values.
float* FireFloatRow(const FloatNetwork& model, FloatScratch& scratch, const GraphBuffers<float>& graph) {
    const Network& network = *model.network;
    const PanelOrder order = scratch.NextOrder();
    if (!network.IsChain()) {
        return FireGraph(
            network, graph,
            [&](std::size_t l, const float* x, float* y) {
                FloatSums(*model.kernel, model.layers[l], network.layers[l], x, y, order);
            },
            [&](std::size_t l, float* y) { ActivateFloat(network.layers[l], y, scratch.wide); });
    }
    for (std::size_t l = 0; l < network.layers.size(); ++l) {
        const Layer& layer = network.layers[l];
        FloatSums(*model.kernel, model.layers[l], layer, scratch.front.data(), scratch.back.data(), order);
        ActivateFloat(layer, scratch.back.data(), scratch.wide);
        scratch.front.swap(scratch.back);
    }
    return scratch.front.data();
}

}  // namespace

FloatNetwork MakeFloatNetwork(std::shared_ptr<const Network> network) {
    return MakeFloatNetwork(std::move(network), ChosenFloatDenseKernel());
}

FloatNetwork MakeFloatNetwork(std::shared_ptr<const Network> network, const FloatDenseKernel& kernel) {
    FloatNetwork model;
    model.kernel = &kernel;
    model.layers.reserve(network->layers.size());
    const FloatPanels panels{kernel.lanes};
    for (const Layer& layer : network->layers) {
        FloatLayer& rounded = model.layers.emplace_back();
        const std::size_t rows = layer.size, cols = layer.inputs;
        const double* w = layer.weights.data();
        if (layer.weight_order == WeightOrder::RowBlocks) {
            rounded.weights = InFloatPanels(panels, rows, cols, [&](std::size_t i, std::size_t j) {
                return w[RowBlockIndex(rows, cols, i, j)];
            });
        } else {
            rounded.weights = InFloatPanels(panels, rows, cols, [&](std::size_t i, std::size_t j) { return w[i * cols + j]; });
        }
        rounded.biases.assign(layer.biases.begin(), layer.biases.end());
    }
    model.network = std::move(network);
    return model;
}

void FireRows(const Network& network, std::size_t rows, const double* in, std::size_t in_stride, double* out,
              std::size_t out_stride) {
    FireBatch(network, rows, in, in_stride, out, out_stride);
}

void FireRows(const FloatNetwork& model, std::size_t rows, const float* in, std::size_t in_stride, float* out,
              std::size_t out_stride) {
    const Network& network = *model.network;
    if (network.IsChain() && rows > 1) {
        FireFloatBatch(model, rows, in, in_stride, out, out_stride);
        return;
    }
    if (rows == 1 && FireSmallFloatChain(model, in, out)) return;
    const std::size_t outputs = network.Outputs();
    FloatScratch& scratch = ThreadScratch();
    const bool chain = network.IsChain();
    GraphBuffers<float> graph{};
    if (chain) {
        Grow(scratch.front, network.WidestVector());
        Grow(scratch.back, network.WidestVector());
    } else {
        graph = scratch.graph.For(network);
    }
    if (scratch.wide.size() < std::max(network.inputs, outputs)) scratch.wide.resize(std::max(network.inputs, outputs));
    for (std::size_t r = 0; r < rows; ++r) {
        ScaledFloatInputs(network, in + r * in_stride, scratch.wide.data(), chain ? scratch.front.data() : graph.all);
        const float* result = FireFloatRow(model, scratch, graph);
        UnscaledFloatOutputs(network, result, scratch.wide.data(), out + r * out_stride);
    }
}

}  // namespace korvid2::detail
