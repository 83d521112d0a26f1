// SPDX-License-Identifier: MIT
// The sample networks trained on real data sets: raw measurements in, raw
// answers out, with the standardisation written into the file.
#pragma once

#include <string>

#include "sample_network.h"

namespace samples {

struct TrainingReport {
    std::string text;  // how well the network does on training and held-out rows
};

// diabetes.csv: ten baseline measurements -> progression one year later,
// through one tanh hidden layer.
SampleNetwork DiabetesNetwork(const std::string& data_dir, TrainingReport& report);

// The same task by a single linear neuron (a least-squares line), for comparison.
SampleNetwork DiabetesLinearNetwork(const std::string& data_dir, TrainingReport& report);

// breast_cancer_mean.csv: ten mean cell-nucleus features -> probability of malignancy.
SampleNetwork MalignancyNetwork(const std::string& data_dir, TrainingReport& report);

}  // namespace samples
