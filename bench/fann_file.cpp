// SPDX-License-Identifier: MIT
#include "fann_file.h"

#include <doublefann.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// Rebuilds a benchmark network inside FANN and saves it in FANN's own format. CreateShape makes a
// net with matching sizes and activations, then CopyLayer fills it one layer at a time from
// neighbouring entries of FANN's layer array. The owning pointer destroys the net even when a
// shape check throws.
struct FannDeleter {
    void operator()(fann* ann) const { fann_destroy(ann); }
};
using FannPtr = std::unique_ptr<fann, FannDeleter>;

FannPtr CreateShape(const BenchNetwork& network) {
    // FANN counts the inputs as a layer, so 10-20-1 passes three sizes for two DenseLayers.
    std::vector<unsigned int> shape{static_cast<unsigned int>(network.inputs)};
    for (const DenseLayer& layer : network.layers) shape.push_back(static_cast<unsigned int>(layer.size));
    FannPtr ann(fann_create_standard_array(static_cast<unsigned int>(shape.size()), shape.data()));
    if (!ann) throw std::runtime_error("FANN cannot create network " + network.label);
    fann_set_activation_function_hidden(ann.get(), FANN_SIGMOID_SYMMETRIC);  // tanh(steepness * x)
    // FANN's default steepness of 0.5 would compute tanh(x / 2) and disagree with ReferenceFire.
    fann_set_activation_steepness_hidden(ann.get(), 1.0);
    fann_set_activation_function_output(ann.get(), FANN_LINEAR);
    fann_set_activation_steepness_output(ann.get(), 1.0);
    return ann;
}

// Copies one layer's weights and biases into FANN's connection weights.
// Each connection names its source neuron, so no order is assumed: the
// sources 0..inputs-1 are the previous layer's neurons, `inputs` is its
// bias neuron.
void CopyLayer(fann& ann, const fann_layer& previous, const fann_layer& target, const DenseLayer& layer) {
    std::size_t row = 0;
    for (const fann_neuron* neuron = target.first_neuron; neuron != target.last_neuron; ++neuron) {
        if (neuron->first_con == neuron->last_con) continue;  // a bias neuron has no inputs
        // The extra connection is the bias: with 10 inputs each neuron must have 11.
        if (row >= layer.size || neuron->last_con - neuron->first_con != layer.inputs + 1) {
            throw std::runtime_error("FANN layer does not have the expected shape");
        }
        for (unsigned int c = neuron->first_con; c < neuron->last_con; ++c) {
            // A source lying before the previous layer gives a negative difference, which wraps to
            // a huge unsigned value, so the single upper check rejects both sides.
            const auto source = static_cast<std::size_t>(ann.connections[c] - previous.first_neuron);
            if (source > layer.inputs) throw std::runtime_error("FANN connection from outside the layer");
            // With 10 inputs, row 2 takes weights[23] for source 3 and biases[2] for source 10.
            ann.weights[c] = source < layer.inputs ? layer.weights[row * layer.inputs + source] : layer.biases[row];
        }
        ++row;
    }
    if (row != layer.size) throw std::runtime_error("FANN layer has fewer neurons than expected");
}

}  // namespace

void WriteFannFile(const BenchNetwork& network, const std::filesystem::path& path) {
    FannPtr ann = CreateShape(network);
    const fann_layer* previous = ann->first_layer;
    for (const DenseLayer& layer : network.layers) {
        // previous[1] exists on each pass because FANN holds one layer more than network.layers.
        CopyLayer(*ann, previous[0], previous[1], layer);
        ++previous;
    }
    if (fann_save(ann.get(), path.c_str()) != 0) throw std::runtime_error("FANN cannot save " + path.string());
}

}  // namespace bench
