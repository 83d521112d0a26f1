// SPDX-License-Identifier: MIT
// The sums of FANN's neurons, added up in the order libfann's fann_run
// adds them, so that a network read from a FANN file fires to the same
// bits as libfann (where the file's connections are in the order FANN
// itself gives fully connected and shortcut networks).
#pragma once

#include <cstddef>

#include "korvid2/network.h"

namespace korvid2::detail {

// y[i] = the sum of neuron i over x (layer.inputs values) and its bias,
// over the layer's connection list when it has one. FANN keeps the bias as
// one more neuron that always gives 1: without a list, the last one a
// neuron reads, or in a layer reading all earlier values the one after the
// network's `network_inputs` inputs. y must not overlap x.
void FannSums(const Layer& layer, std::size_t network_inputs, const double* x, double* y);

}  // namespace korvid2::detail
