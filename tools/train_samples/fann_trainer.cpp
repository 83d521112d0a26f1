// SPDX-License-Identifier: MIT
#include "fann_trainer.h"

#include <doublefann.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace samples {

namespace {

// Trains a layered network with FANN, copies its weights into DenseLayer form and compares the
// two. TrainWithFann runs the steps in order: CreateNetwork, MakeTrainData, the epochs,
// ExportLayers, then MaxDifference, whose result must stay below 1e-9 or nothing is returned. The
// trained fann object stays alive until that comparison is done, then its unique_ptr frees it. The
// starting weights come from the process-wide rand().
struct FannDeleter {
    void operator()(fann* ann) const { fann_destroy(ann); }
    void operator()(fann_train_data* data) const { fann_destroy_train(data); }
};
using FannPtr = std::unique_ptr<fann, FannDeleter>;
using TrainDataPtr = std::unique_ptr<fann_train_data, FannDeleter>;

// FANN's activations with the steepness that makes them equal ours:
// sigmoid is 1/(1+e^(-2*s*x)), symmetric sigmoid tanh(s*x), linear s*x.
void SetActivation(fann* ann, int layer, Activation activation) {
    switch (activation) {
    case Activation::Linear:
        fann_set_activation_function_layer(ann, FANN_LINEAR, layer);
        fann_set_activation_steepness_layer(ann, 1.0, layer);
        return;
    case Activation::Logistic:
        fann_set_activation_function_layer(ann, FANN_SIGMOID, layer);
        // With s = 0.5 the exponent -2*s*x becomes -x, the plain logistic function.
        fann_set_activation_steepness_layer(ann, 0.5, layer);
        return;
    case Activation::Tanh:
        fann_set_activation_function_layer(ann, FANN_SIGMOID_SYMMETRIC, layer);
        fann_set_activation_steepness_layer(ann, 1.0, layer);
        return;
    // Relu and Softmax end here.
    default: throw std::invalid_argument("FANN training supports linear, logistic and tanh layers");
    }
}

FannPtr CreateNetwork(const TrainingPlan& plan, unsigned inputs, unsigned outputs) {
    // For 10 inputs, one hidden layer of 8 and 1 output this becomes {10, 8, 1}, and `last` is 2.
    std::vector<unsigned> sizes{inputs};
    for (int h : plan.hidden_sizes) sizes.push_back(static_cast<unsigned>(h));
    sizes.push_back(outputs);
    FannPtr ann(fann_create_standard_array(static_cast<unsigned>(sizes.size()), sizes.data()));
    if (!ann) throw std::runtime_error("fann_create_standard_array failed");
    const int last = static_cast<int>(sizes.size()) - 1;
    // Layer 0 holds the inputs and has no activation, so the loop starts at 1.
    for (int layer = 1; layer < last; ++layer) SetActivation(ann.get(), layer, Activation::Tanh);
    SetActivation(ann.get(), last, plan.output);
    fann_set_training_algorithm(ann.get(), FANN_TRAIN_RPROP);
    // Plain squared error: FANN's default tanh error function distorts linear outputs.
    fann_set_train_error_function(ann.get(), FANN_ERRORFUNC_LINEAR);
    // FANN seeds rand() from the clock on creation; reseed for reproducible weights.
    std::srand(plan.seed);
    // Must directly follow srand: another draw from rand() in between would change the weights a
    // seed gives.
    fann_randomize_weights(ann.get(), -plan.initial_weight, plan.initial_weight);
    return ann;
}

TrainDataPtr MakeTrainData(const TrainingSet& set) {
    // The set must not be empty, because front() gives the widths; TrainWithFann checks this. No
    // row may be shorter than the first.
    const auto rows = static_cast<unsigned>(set.inputs.size());
    TrainDataPtr data(fann_create_train(rows, static_cast<unsigned>(set.inputs.front().size()),
                                        static_cast<unsigned>(set.targets.front().size())));
    if (!data) throw std::runtime_error("fann_create_train failed");
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned i = 0; i < data->num_input; ++i) data->input[r][i] = set.inputs[r][i];
        for (unsigned o = 0; o < data->num_output; ++o) data->output[r][o] = set.targets[r][o];
    }
    return data;
}

// FANN numbers its neurons layer after layer, each layer ending in a bias
// neuron; a connection's source is either a neuron of the previous layer or
// that layer's bias.
std::vector<DenseLayer> ExportLayers(fann* ann, const TrainingPlan& plan) {
    const unsigned layer_count = fann_get_num_layers(ann);
    std::vector<unsigned> sizes(layer_count), biases(layer_count), first(layer_count);
    fann_get_layer_array(ann, sizes.data());
    fann_get_bias_array(ann, biases.data());
    // Index of each layer's first neuron. Sizes {10, 8, 1} with biases {1, 1, 0} give {0, 11, 20},
    // so neuron 10 is the input layer's bias and 19 the hidden layer's.
    for (unsigned l = 1; l < layer_count; ++l) first[l] = first[l - 1] + sizes[l - 1] + biases[l - 1];

    // The input layer has no weights, so FANN's layer l is stored at l - 1.
    std::vector<DenseLayer> layers(layer_count - 1);
    for (unsigned l = 1; l < layer_count; ++l) {
        DenseLayer& layer = layers[l - 1];
        layer.size = static_cast<int>(sizes[l]);
        layer.activation = l + 1 == layer_count ? plan.output : Activation::Tanh;
        // One row per neuron of this layer, one column per neuron of the layer before. The bias is
        // not a column; it goes to `biases`.
        layer.weights.assign(static_cast<std::size_t>(sizes[l]) * sizes[l - 1], 0.0);
        layer.biases.assign(sizes[l], 0.0);
    }

    std::vector<fann_connection> connections(fann_get_total_connections(ann));
    fann_get_connection_array(ann, connections.data());
    for (const fann_connection& c : connections) {
        // Finds the target's layer by walking back from the last. With first = {0, 11, 20}, target
        // 12 is in layer 1.
        unsigned l = layer_count - 1;
        while (l > 0 && c.to_neuron < first[l]) --l;
        // Refuses a connection into the input layer or one that skips a layer, since DenseLayer
        // has no place for either.
        if (l == 0 || c.from_neuron < first[l - 1]) throw std::runtime_error("unexpected FANN connection");
        const unsigned to = c.to_neuron - first[l];
        const unsigned from = c.from_neuron - first[l - 1];
        // `from` may equal the size of the previous layer, because that is its bias neuron; `to`
        // may not, because a bias takes no input.
        if (to >= sizes[l] || from > sizes[l - 1]) throw std::runtime_error("unexpected FANN connection");
        DenseLayer& layer = layers[l - 1];
        // With sizes {10, 8, 1}, connection 19 to 20 has from = 19 - 11 = 8, so it is a bias.
        // Connection 3 to 12 has to = 1 and from = 3 and goes to weight 1 * 10 + 3 = 13.
        if (from == sizes[l - 1]) layer.biases[to] = c.weight;
        else layer.weights[static_cast<std::size_t>(to) * sizes[l - 1] + from] = c.weight;
    }
    return layers;
}

double MaxDifference(fann* ann, const std::vector<DenseLayer>& layers, const TrainingSet& set) {
    // No scaling is set here, because the training set is already in the form the layers see.
    SampleNetwork plain;
    plain.file_name = "export check";
    plain.inputs = static_cast<int>(set.inputs.front().size());
    plain.layers = layers;
    CheckConsistent(plain);
    double worst = 0.0;
    for (const auto& input : set.inputs) {
        std::vector<fann_type> x(input.begin(), input.end());
        // Points into the network's own buffer, so it must be read before the next fann_run.
        const fann_type* theirs = fann_run(ann, x.data());
        const std::vector<double> ours = Evaluate(plain, input);
        for (std::size_t o = 0; o < ours.size(); ++o) worst = std::max(worst, std::fabs(ours[o] - theirs[o]));
    }
    return worst;
}

}  // namespace

TrainedLayers TrainWithFann(const TrainingPlan& plan, const TrainingSet& set) {
    // Row r of the inputs belongs to row r of the targets. The check also makes the front() calls
    // below valid.
    if (set.inputs.empty() || set.inputs.size() != set.targets.size()) {
        throw std::invalid_argument("training set is empty or unpaired");
    }
    const auto inputs = static_cast<unsigned>(set.inputs.front().size());
    const auto outputs = static_cast<unsigned>(set.targets.front().size());
    FannPtr ann = CreateNetwork(plan, inputs, outputs);
    TrainDataPtr data = MakeTrainData(set);
    for (unsigned epoch = 0; epoch < plan.epochs; ++epoch) fann_train_epoch(ann.get(), data.get());

    TrainedLayers result;
    // Measured again after the last epoch, because the error fann_train_epoch returns belongs to
    // the weights before its update.
    result.final_mse = fann_test_data(ann.get(), data.get());
    result.layers = ExportLayers(ann.get(), plan);
    result.max_export_difference = MaxDifference(ann.get(), result.layers, set);
    // The tolerance leaves room for rounding, as the two sides need not add up in the same order.
    // A difference of 2e-12 passes; 1e-6 throws.
    if (!(result.max_export_difference < 1e-9)) {
        throw std::runtime_error("exported weights disagree with fann_run by " +
                                 std::to_string(result.max_export_difference));
    }
    return result;
}

}  // namespace samples
