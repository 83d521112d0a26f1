// SPDX-License-Identifier: MIT
// Rows go through the network in groups of up to kGroupRows, each group's
// values of one layer side by side (row after row, a layer's width apart)
// in two per-thread buffers that the layers write into alternately. A
// network that is not a chain of layers fires row by row.
#include "model/fire_batch.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <variant>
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

// Whether the rows of `in` and `out` share memory, so that the kernel
// could overwrite inputs it has yet to read.
template <class T>
bool Overlap(std::size_t count, const T* in, std::size_t in_stride, std::size_t inputs, const T* out,
             std::size_t out_stride, std::size_t outputs) {
    const auto in_first = reinterpret_cast<std::uintptr_t>(in);
    const auto out_first = reinterpret_cast<std::uintptr_t>(out);
    const std::uintptr_t in_end = in_first + ((count - 1) * in_stride + inputs) * sizeof(T);
    const std::uintptr_t out_end = out_first + ((count - 1) * out_stride + outputs) * sizeof(T);
    return in_first < out_end && out_first < in_end;
}

// One layer for `count` rows: row r read from x + r * x_stride, written
// to y + r * y_stride.
void FireLayer(const Layer& layer, std::size_t network_inputs, std::size_t count, const double* x,
               std::size_t x_stride, double* y, std::size_t y_stride) {
    if (layer.weight_order == WeightOrder::RowBlocks) {
        DenseForwardBlocksOfSamples(layer.weights.data(), layer.biases.data(), layer.size, layer.inputs, x, x_stride,
                                    y, y_stride, count);
    } else {
        for (std::size_t r = 0; r < count; ++r) {
            const double* xr = x + r * x_stride;
            double* yr = y + r * y_stride;
            if (layer.steepness.empty()) {
                DenseForward(layer.weights.data(), layer.biases.data(), layer.size, layer.inputs, xr, yr);
            } else {
                FannSums(layer, network_inputs, xr, yr);
            }
        }
    }
    if (ActsValueByValue(layer) && y_stride == layer.size) {  // the whole group at once
        Activate(layer.activation, layer.parameters, y, count * layer.size);
    } else if (ActsValueByValue(layer)) {
        for (std::size_t r = 0; r < count; ++r) Activate(layer.activation, layer.parameters, y + r * y_stride, layer.size);
    } else {
        for (std::size_t r = 0; r < count; ++r) ActivateLayer(layer, y + r * y_stride);
    }
}

// Without scaling the first layer reads the caller's rows and the last
// writes the caller's rows as they are (where the two do not share
// memory), rather than through copies in the group's buffers.
void FireGroup(const Network& network, std::size_t count, const double* in, std::size_t in_stride, double* out,
               std::size_t out_stride, std::vector<double>& front, std::vector<double>& back) {
    const std::size_t inputs = network.inputs;
    const std::size_t outputs = network.Outputs();
    const double* x = in;
    std::size_t x_stride = in_stride;
    if (!std::holds_alternative<std::monostate>(network.input_scaling)) {
        for (std::size_t r = 0; r < count; ++r) {
            double* row = front.data() + r * inputs;
            std::copy_n(in + r * in_stride, inputs, row);
            ScaleInputs(network.input_scaling, row, inputs);
        }
        x = front.data();
        x_stride = inputs;
    }
    const bool direct_out = std::holds_alternative<std::monostate>(network.output_scaling) &&
                            !Overlap(count, in, in_stride, inputs, out, out_stride, outputs);
    for (std::size_t l = 0; l < network.layers.size(); ++l) {
        const Layer& layer = network.layers[l];
        if (direct_out && l + 1 == network.layers.size()) {
            FireLayer(layer, inputs, count, x, x_stride, out, out_stride);
            return;
        }
        FireLayer(layer, inputs, count, x, x_stride, back.data(), layer.size);
        front.swap(back);
        x = front.data();
        x_stride = layer.size;
    }
    for (std::size_t r = 0; r < count; ++r) {
        double* y = front.data() + r * outputs;
        UnscaleOutputs(network.output_scaling, y, outputs);
        std::copy_n(y, outputs, out + r * out_stride);
    }
}

// The functions of a float layer on `count` rows `layer.size` apart, in
// double (through `wide`) unless the function has a float form, rounded back.
void ActivateFloatRows(const Layer& layer, std::size_t count, float* y, std::vector<double>& wide) {
    const std::size_t values = count * layer.size;
    if (ActivateFloats(layer, y, values)) return;  // the whole group at once
    std::copy_n(y, values, wide.begin());
    if (ActsValueByValue(layer)) {
        Activate(layer.activation, layer.parameters, wide.data(), values);
    } else {
        for (std::size_t r = 0; r < count; ++r) ActivateLayer(layer, wide.data() + r * layer.size);
    }
    std::transform(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(values), y,
                   [](double v) { return static_cast<float>(v); });
}

// Float sums of one layer for `count` rows (row r read from x + r *
// x_stride, written to y + r * y_stride), then its functions.
void FireFloatLayer(const FloatNetwork& model, std::size_t l, std::size_t count, const float* x, std::size_t x_stride,
                    float* y, std::size_t y_stride, std::vector<double>& wide) {
    const FloatLayer& rounded = model.layers[l];
    const Layer& layer = model.network->layers[l];
    DenseForwardFloatPanelsOfSamples(*model.kernel, rounded.weights.data(), rounded.biases.data(), layer.size,
                                     layer.inputs, x, x_stride, y, y_stride, count);
    if (y_stride == layer.size) {
        ActivateFloatRows(layer, count, y, wide);
    } else {
        for (std::size_t r = 0; r < count; ++r) ActivateFloatRows(layer, 1, y + r * y_stride, wide);
    }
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
    // Without scaling, a float widened and rounded back is the same
    // float: the caller's rows are read and written as they are.
    const bool scaled_in = !std::holds_alternative<std::monostate>(network.input_scaling);
    const bool scaled_out = !std::holds_alternative<std::monostate>(network.output_scaling);
    const auto narrow = [](double v) { return static_cast<float>(v); };
    for (std::size_t first = 0; first < rows; first += group) {
        const std::size_t count = std::min(group, rows - first);
        const float* x = in + first * in_stride;
        std::size_t x_stride = in_stride;
        float* target = out + first * out_stride;
        if (scaled_in) {
            for (std::size_t r = 0; r < count; ++r) {
                double* row = wide.data() + r * inputs;
                std::copy_n(in + (first + r) * in_stride, inputs, row);
                ScaleInputs(network.input_scaling, row, inputs);
                std::transform(row, row + inputs, front.data() + r * inputs, narrow);
            }
            x = front.data();
            x_stride = inputs;
        }
        const bool direct_out =
            !scaled_out && !Overlap(count, in + first * in_stride, in_stride, inputs, target, out_stride, outputs);
        bool written = false;
        for (std::size_t l = 0; l < network.layers.size(); ++l) {
            const std::size_t size_l = network.layers[l].size;
            if (direct_out && l + 1 == network.layers.size()) {
                FireFloatLayer(model, l, count, x, x_stride, target, out_stride, wide);
                written = true;
                break;
            }
            FireFloatLayer(model, l, count, x, x_stride, back.data(), size_l, wide);
            front.swap(back);
            x = front.data();
            x_stride = size_l;
        }
        if (written) continue;
        for (std::size_t r = 0; r < count; ++r) {
            double* y = wide.data() + r * outputs;
            std::copy_n(front.data() + r * outputs, outputs, y);
            UnscaleOutputs(network.output_scaling, y, outputs);
            std::transform(y, y + outputs, target + r * out_stride, narrow);
        }
    }
}

}  // namespace korvid2::detail
