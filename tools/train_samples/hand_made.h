// SPDX-License-Identifier: MIT
// Sample networks whose weights are chosen by hand, so that a user can check
// their answers with pencil and paper.
#pragma once

#include "sample_network.h"

namespace samples {

SampleNetwork MeanNetwork();             // the mean of the ten inputs
SampleNetwork SoftmaxShareNetwork();     // softmax share of each input; first output: sample 1's
SampleNetwork CelsiusNetwork();          // each input from Celsius to Fahrenheit
SampleNetwork MaximumNetwork();          // the largest input, built from ReLU layers
SampleNetwork MeanAbsoluteNetwork();     // the mean of the absolute values, |x| = relu(x) + relu(-x)

}  // namespace samples
