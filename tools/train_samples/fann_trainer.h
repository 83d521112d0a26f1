// SPDX-License-Identifier: MIT
// Trains a dense network with FANN and exports its weights and biases into
// our layer form, checking that both compute the same outputs.
#pragma once

#include <vector>

#include "sample_network.h"

namespace samples {

struct TrainingPlan {
    std::vector<int> hidden_sizes;  // tanh hidden layers
    Activation output = Activation::Linear;  // Linear or Logistic
    unsigned epochs = 0;
    unsigned seed = 0;
    double initial_weight = 0.1;  // weights start uniform in [-initial_weight, initial_weight]
};

// Inputs and targets are already in the scaled form the layers see.
struct TrainingSet {
    std::vector<std::vector<double>> inputs;
    std::vector<std::vector<double>> targets;
};

struct TrainedLayers {
    std::vector<DenseLayer> layers;
    double final_mse = 0.0;
    double max_export_difference = 0.0;  // |fann_run - own evaluation| over the training set
};

// Throws std::runtime_error when FANN fails or the export disagrees with fann_run.
TrainedLayers TrainWithFann(const TrainingPlan& plan, const TrainingSet& set);

}  // namespace samples
