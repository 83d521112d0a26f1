// SPDX-License-Identifier: MIT
// The in-memory form of one sample network as the trainer builds it, and a
// plain evaluator used to check every network before it is written.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace samples {

enum class Activation { Linear, Logistic, Tanh, Relu, Softmax };

const char* ActivationName(Activation activation);

struct DenseLayer {
    int size = 0;
    Activation activation = Activation::Linear;
    std::vector<double> weights;  // row-major: one row of `previous size` weights per neuron
    std::vector<double> biases;   // one per neuron
};

// Per-value affine mapping between raw values and the values the layers see.
struct Scaling {
    enum class Kind { None, MinMax, Standard };
    Kind kind = Kind::None;
    double lo = 0.0;  // MinMax only: the scaled range
    double hi = 1.0;
    // MinMax: (min, max) of each raw value; Standard: (mean, sd).
    std::vector<std::pair<double, double>> params;
};

struct SampleNetwork {
    std::string file_name;              // such as "netfile1.def"
    std::vector<std::string> comments;  // written as "#" lines after the first line
    int inputs = 0;
    std::vector<std::string> input_names;
    Scaling input_scaling;
    std::vector<DenseLayer> layers;
    std::vector<std::string> output_names;
    Scaling output_scaling;

    int Outputs() const { return layers.empty() ? 0 : layers.back().size; }
};

// Raw inputs in, raw outputs out: input scaling, the layers, output scaling.
std::vector<double> Evaluate(const SampleNetwork& network, std::span<const double> raw_inputs);

// Throws std::logic_error when counts, names or scaling do not fit together.
void CheckConsistent(const SampleNetwork& network);

}  // namespace samples
