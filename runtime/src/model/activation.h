// SPDX-License-Identifier: MIT
// Activation functions, applied in place to a run of a layer's values.
// Each function is a loop over an array, so that it can be vectorised on
// its own. FANN's functions are libfann's double build, computed as it
// computes them (with the C library's exp, sin and cos); the others take
// the fast, vectorised forms of fast_math.h (logistic, tanh, ELU, SELU,
// softplus, GELU, and the exps of softmax and log-softmax).
#pragma once

#include <cstddef>

#include "korvid2/network.h"

namespace korvid2::detail {

// Applies one function to values[0..count). Layer-wide functions (softmax,
// log-softmax) treat the run as the whole layer. Mixed does nothing.
void Activate(Activation activation, const ActivationParameters& parameters, double* values, std::size_t count);

// FANN's step before its function: x = steepness * sum, limited to
// [-150 / steepness, 150 / steepness] (comparisons as libfann makes them).
void ApplySteepness(const double* steepness, double* values, std::size_t count);

// Everything a layer does after its sums: steepness (if any), then each
// neuron's function (a mixed layer's runs of equal functions run by run,
// PReLU with the layer's slopes), then the scale and shift (if any).
void ActivateLayer(const Layer& layer, double* values);

// Whether ActivateLayer applies one function to each value alone, the
// same for every neuron, so that the values of several rows side by side
// may take one Activate call together with the same bits.
bool ActsValueByValue(const Layer& layer);
// For a layer that ActsValueByValue, applies its function to float values
// with the bits of widening them, ActivateLayer and rounding back, where
// the function has a float form (linear, tanh, logistic); returns whether
// it had one.
bool ActivateFloats(const Layer& layer, float* values, std::size_t count);
// The functions of a mixed layer's neurons, run by run.
void ActivateNeurons(const Layer& layer, double* values);

}  // namespace korvid2::detail
