// SPDX-License-Identifier: MIT
#include "fann_net_sample.h"

#include <doublefann.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "data_set.h"
#include "korvid2/fire.h"
#include "korvid2/reader.h"

namespace samples {
namespace {

// Trains a small FANN shortcut network on the diabetes data, saves it in FANN's format and checks
// that korvid2 computes the same outputs. WriteFannSample reads and splits the rows, scales,
// trains and saves, has CheckWithRuntime reload the file, and measures the fit last. The scaling
// parameters live in the fann object: the training set is scaled once in place, while FannPredict
// takes raw rows and scales a copy of each.
constexpr unsigned kInputs = 10;
constexpr std::size_t kHoldOutEvery = 5;  // as for the other diabetes samples
constexpr unsigned kSeed = 20240611;
constexpr unsigned kHidden = 3;
constexpr unsigned kEpochs = 40;

// FANN's C structs each need their own destroy function. The two overloads let one deleter serve
// both pointer types, so they are freed on a throw as well.
struct FannDeleter {
    void operator()(fann* ann) const { fann_destroy(ann); }
    void operator()(fann_train_data* data) const { fann_destroy_train(data); }
};
using FannPtr = std::unique_ptr<fann, FannDeleter>;
using TrainPtr = std::unique_ptr<fann_train_data, FannDeleter>;

// Copies the chosen rows unscaled. Each row needs kInputs + 1 values, the target being the last,
// at index 10.
TrainPtr TrainData(const DataSet& data, const std::vector<std::size_t>& rows) {
    TrainPtr set(fann_create_train(static_cast<unsigned>(rows.size()), kInputs, 1));
    if (!set) throw std::runtime_error("fann_create_train failed");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (unsigned i = 0; i < kInputs; ++i) set->input[r][i] = data.rows[rows[r]][i];
        set->output[r][0] = data.rows[rows[r]][kInputs];
    }
    return set;
}

// What a program using libfann computes for raw inputs: scale, run, descale.
double FannPredict(fann* ann, const std::vector<double>& row) {
    // fann_scale_input works in place, so it gets a copy and the data row stays raw. The target is
    // left out of the copy.
    std::vector<fann_type> x(row.begin(), row.begin() + kInputs);
    fann_scale_input(ann, x.data());
    // fann_run returns a buffer that the network owns and the next run overwrites, so the value is
    // copied out before it is descaled.
    fann_type y = fann_run(ann, x.data())[0];
    fann_descale_output(ann, &y);
    return y;
}

// Both figures compare descaled predictions with raw targets, so rmse is in the target's own unit.
struct Fit {
    double rmse = 0.0;
    double r_squared = 0.0;
};

Fit Regression(fann* ann, const DataSet& data, const std::vector<std::size_t>& rows) {
    double mean = 0.0;
    for (std::size_t r : rows) mean += data.rows[r][kInputs];
    mean /= static_cast<double>(rows.size());
    double residual = 0.0, total = 0.0;
    for (std::size_t r : rows) {
        const double truth = data.rows[r][kInputs];
        const double guess = FannPredict(ann, data.rows[r]);
        residual += (truth - guess) * (truth - guess);
        total += (truth - mean) * (truth - mean);
    }
    // With residual 50 and total 200, R^2 is 0.75. The rows must not be empty and their targets
    // must differ, or a divisor is zero.
    return {std::sqrt(residual / static_cast<double>(rows.size())), 1.0 - residual / total};
}

// The runtime must open the saved file and give fann_run's outputs to the bit.
void CheckWithRuntime(const std::string& path, const DataSet& data) {
    // Both sides load the same file, so the comparison tests reading and arithmetic, not what
    // saving may do to the weights.
    FannPtr saved(fann_create_from_file(path.c_str()));
    if (!saved) throw std::runtime_error(path + ": libfann cannot read the file it saved");
    const korvid2::ReadResult read = korvid2::ReadNetworkFile(path);
    if (!read.Ok()) throw std::runtime_error(path + ": the runtime refuses it: " + read.Error().message);
    for (const std::vector<double>& row : data.rows) {
        std::vector<double> x(row.begin(), row.begin() + kInputs), y(1);
        // Fire must come first, since it fills y. The outputs are compared exactly, without a
        // tolerance.
        if (!korvid2::Fire(read.Value(), x, y) || y[0] != FannPredict(saved.get(), row)) {
            throw std::runtime_error(path + ": the runtime's output differs from fann_run's");
        }
    }
}

}  // namespace

std::string WriteFannSample(const std::string& data_dir, const std::string& path) {
    const std::string csv = data_dir + "/diabetes.csv";
    const DataSet data = ReadCsv(csv);
    // ReadCsv gives every row as many values as the header, so this one check covers the indexing
    // up to kInputs everywhere else.
    if (data.header.size() != kInputs + 1) throw std::runtime_error(csv + ": expected ten inputs and a target");
    const Split split = SplitRows(data.rows.size(), kHoldOutEvery);
    TrainPtr train = TrainData(data, split.training);

    // A shortcut network: its output neuron reads the inputs as well as the
    // hidden neurons, which use one of FANN's own functions.
    FannPtr ann(fann_create_shortcut(3, kInputs, kHidden, 1u));
    if (!ann) throw std::runtime_error("fann_create_shortcut failed");
    fann_set_activation_function_hidden(ann.get(), FANN_ELLIOT_SYMMETRIC);
    fann_set_activation_function_output(ann.get(), FANN_LINEAR);
    fann_set_training_algorithm(ann.get(), FANN_TRAIN_RPROP);
    fann_set_train_error_function(ann.get(), FANN_ERRORFUNC_LINEAR);
    // Must run while the training set is still raw, and before fann_scale_train, which uses these
    // parameters. They come from the training rows alone, so the held-out rows have no influence
    // on them.
    if (fann_set_scaling_params(ann.get(), train.get(), -1.0f, 1.0f, -1.0f, 1.0f) != 0) {
        throw std::runtime_error("fann_set_scaling_params failed");
    }
    fann_scale_train(ann.get(), train.get());
    // FANN seeds rand() from the system on creation; reseed for the same weights every time.
    std::srand(kSeed);
    fann_randomize_weights(ann.get(), -0.3f, 0.3f);
    // The number of epochs is fixed, and the held-out rows play no part in when training stops.
    for (unsigned epoch = 0; epoch < kEpochs; ++epoch) fann_train_epoch(ann.get(), train.get());
    if (fann_save(ann.get(), path.c_str()) != 0) throw std::runtime_error(path + ": fann_save failed");
    CheckWithRuntime(path, data);

    const Fit fit_train = Regression(ann.get(), data, split.training);
    const Fit fit_test = Regression(ann.get(), data, split.held_out);
    char text[256];
    // The closing sentence of this text holds because CheckWithRuntime has already returned
    // without throwing.
    std::snprintf(text, sizeof text,
                  "training rows: R^2 %.3f, RMSE %.1f; held-out rows: R^2 %.3f, RMSE %.1f. The runtime gives "
                  "fann_run's outputs on every row, bit for bit.",
                  fit_train.r_squared, fit_train.rmse, fit_test.r_squared, fit_test.rmse);
    return text;
}

}  // namespace samples
