// SPDX-License-Identifier: MIT
#include "trained.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "data_set.h"
#include "fann_trainer.h"

namespace samples {

namespace {

// Builds three networks from CSV data: two regressions through the shared Diabetes function and
// one classifier. Each reads and splits the rows, derives scaling from the training rows, trains
// on standardised values, and then scores the result through Evaluate on raw rows. That order
// matters, because training needs the scaling and scoring needs both the scaling and the trained
// layers. The scores end up in the network's comments and in the caller's report.
constexpr std::size_t kInputs = 10;
constexpr std::size_t kHoldOutEvery = 5;  // every fifth row is held out
constexpr unsigned kSeed = 20240611;

// Entry i of params belongs to column first_column + i, but callers index it from 0: the target's
// pair is params[0] although its column is 10. The statistics come from the listed rows alone.
Scaling Standardisation(const DataSet& data, std::size_t first_column, std::size_t count,
                        const std::vector<std::size_t>& rows) {
    Scaling scaling;
    scaling.kind = Scaling::Kind::Standard;
    for (std::size_t c = first_column; c < first_column + count; ++c) scaling.params.push_back(MeanAndSd(data, c, rows));
    return scaling;
}

// Must stay the same formula as the Standard case of Evaluate's input scaling, or the layers would
// see other values in use than in training. With mean 26 and sd 4, a raw 32 becomes 1.5. The
// length follows scaling.params, so the row needs at least that many values.
std::vector<double> Standardised(const std::vector<double>& row, const Scaling& scaling) {
    std::vector<double> out(scaling.params.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (row[i] - scaling.params[i].first) / scaling.params[i].second;
    return out;
}

// Drops the target, which sits right after the ten inputs at index kInputs.
std::vector<double> Inputs(const std::vector<double>& row) { return {row.begin(), row.begin() + kInputs}; }

// Inputs are standardised; the target is standardised too when `target_scaling` says so.
TrainingSet BuildSet(const DataSet& data, const std::vector<std::size_t>& rows, const Scaling& input_scaling,
                     const Scaling& target_scaling) {
    TrainingSet set;
    for (std::size_t r : rows) {
        set.inputs.push_back(Standardised(Inputs(data.rows[r]), input_scaling));
        const double target = data.rows[r][kInputs];
        // Regression targets are standardised so the layers learn on that scale, and the network's
        // output scaling turns answers back into raw units. The classifier passes a default
        // Scaling, whose kind None leaves its target unchanged.
        set.targets.push_back({target_scaling.kind == Scaling::Kind::Standard
                                   ? (target - target_scaling.params[0].first) / target_scaling.params[0].second
                                   : target});
    }
    return set;
}

// Looks at the header only, and has to run before anything indexes columns by kInputs. The path
// serves just the error message.
void CheckShape(const DataSet& data, const std::string& path) {
    if (data.header.size() != kInputs + 1) throw std::runtime_error(path + ": expected ten inputs and a target");
}

// The rmse is in the target's raw units. An r_squared of 1 is a perfect fit, 0 is no better than
// guessing the rows' mean, and worse guesses go negative.
struct RegressionFit {
    double rmse = 0.0;
    double r_squared = 0.0;
};

// The baseline mean is taken from the rows being scored, so held-out rows are judged against their
// own mean. Needs at least one row and targets that are not all equal, since both are divided by.
// Truths 100 and 200 with guesses 110 and 190 give residual 200, total 5000, rmse 10 and r_squared
// 0.96.
RegressionFit Regression(const SampleNetwork& network, const DataSet& data, const std::vector<std::size_t>& rows) {
    double mean = 0.0;
    for (std::size_t r : rows) mean += data.rows[r][kInputs];
    mean /= static_cast<double>(rows.size());
    double residual = 0.0, total = 0.0;
    for (std::size_t r : rows) {
        const double truth = data.rows[r][kInputs];
        // Takes unscaled inputs, because Evaluate applies both scalings itself; standardising here
        // would do it twice.
        const double guess = Evaluate(network, Inputs(data.rows[r]))[0];
        residual += (truth - guess) * (truth - guess);
        total += (truth - mean) * (truth - mean);
    }
    return {std::sqrt(residual / static_cast<double>(rows.size())), 1.0 - residual / total};
}

// Both are averages per row. The log loss uses natural logarithms, so answering 0.5 for every row
// scores about 0.693, and lower is better.
struct ClassifierFit {
    double accuracy = 0.0;
    double log_loss = 0.0;
};

ClassifierFit Classifier(const SampleNetwork& network, const DataSet& data, const std::vector<std::size_t>& rows) {
    std::size_t right = 0;
    double loss = 0.0;
    for (std::size_t r : rows) {
        const bool truth = data.rows[r][kInputs] >= 0.5;
        const double p = Evaluate(network, Inputs(data.rows[r]))[0];
        right += (p >= 0.5) == truth;
        // Penalises by the probability given to the true class: p = 0.8 costs 0.223 if the label
        // is true and 1.609 if not. The floor keeps the logarithm finite when a wrong answer is
        // fully certain, capping one row at about 34.5.
        loss -= std::log(std::max(1e-15, truth ? p : 1.0 - p));
    }
    const auto n = static_cast<double>(rows.size());
    return {static_cast<double>(right) / n, loss / n};
}

// Every conversion in the pattern must take a double. Patterns with fewer than four conversions
// ignore the surplus arguments, and text beyond 255 characters is cut off.
std::string Format(const char* pattern, double a, double b, double c, double d) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

}  // namespace

namespace {

SampleNetwork Diabetes(const std::string& data_dir, const std::string& file_name, const TrainingPlan& plan,
                       const std::string& model, TrainingReport& report) {
    const std::string path = data_dir + "/diabetes.csv";
    const DataSet data = ReadCsv(path);
    CheckShape(data, path);
    const Split split = SplitRows(data.rows.size(), kHoldOutEvery);

    SampleNetwork network;
    network.file_name = file_name;
    network.inputs = kInputs;
    network.input_names.assign(data.header.begin(), data.header.begin() + kInputs);
    // Held-out rows stay out of the mean and sd, so their scores are not helped by data the
    // training should not know.
    network.input_scaling = Standardisation(data, 0, kInputs, split.training);
    network.output_names = {data.header[kInputs]};
    network.output_scaling = Standardisation(data, kInputs, 1, split.training);

    const TrainedLayers trained = TrainWithFann(plan, BuildSet(data, split.training, network.input_scaling,
                                                               network.output_scaling));
    network.layers = trained.layers;
    const RegressionFit fit_train = Regression(network, data, split.training);
    const RegressionFit fit_test = Regression(network, data, split.held_out);
    network.comments = {
        "Diabetes progression one year after baseline (" + model + "), from ten baseline measurements:",
        "age (years), sex (1 or 2), bmi, bp (mean arterial pressure), s1..s6 (blood serum).",
        "Raw values in, raw progression out (the data set spans 25..346).",
        "Trained with FANN (RPROP) on diabetes.csv (Efron, Hastie, Johnstone and Tibshirani, 2004);",
        Format("training rows: R^2 %.3f, RMSE %.1f; held-out rows: R^2 %.3f, RMSE %.1f.", fit_train.r_squared,
               fit_train.rmse, fit_test.r_squared, fit_test.rmse)};
    // Reuses the fit line from the end of comments, so that line has to stay last in the list.
    report.text = network.comments.back() +
                  Format(" Export matches fann_run within %.3g.", trained.max_export_difference, 0, 0, 0);
    return network;
}

}  // namespace

// The hidden layer list and the model text are separate arguments, so changing {3} means changing
// the wording as well.
SampleNetwork DiabetesNetwork(const std::string& data_dir, TrainingReport& report) {
    return Diabetes(data_dir, "netfile2.def", TrainingPlan{{3}, Activation::Linear, 20, kSeed, 0.3},
                    "three tanh hidden neurons", report);
}

// The empty list leaves no hidden layer, so the ten inputs feed the output neuron directly.
SampleNetwork DiabetesLinearNetwork(const std::string& data_dir, TrainingReport& report) {
    return Diabetes(data_dir, "netfile7.def", TrainingPlan{{}, Activation::Linear, 300, kSeed, 0.3},
                    "one linear neuron", report);
}

// Follows the same steps as Diabetes, but output_scaling keeps its default None: the logistic
// output already lies between 0 and 1 and is returned as it is.
SampleNetwork MalignancyNetwork(const std::string& data_dir, TrainingReport& report) {
    const std::string path = data_dir + "/breast_cancer_mean.csv";
    const DataSet data = ReadCsv(path);
    CheckShape(data, path);
    const Split split = SplitRows(data.rows.size(), kHoldOutEvery);

    SampleNetwork network;
    network.file_name = "netfile3.def";
    network.inputs = kInputs;
    network.input_names.assign(data.header.begin(), data.header.begin() + kInputs);
    network.input_scaling = Standardisation(data, 0, kInputs, split.training);
    // Named by hand rather than from the header, since the output is a probability and not the
    // target column's own value.
    network.output_names = {"p_malignant"};

    const TrainingPlan plan{{6}, Activation::Logistic, 10, kSeed, 0.3};
    const TrainedLayers trained = TrainWithFann(plan, BuildSet(data, split.training, network.input_scaling, Scaling{}));
    network.layers = trained.layers;
    const ClassifierFit fit_train = Classifier(network, data, split.training);
    const ClassifierFit fit_test = Classifier(network, data, split.held_out);
    network.comments = {
        "Probability that a breast tumour is malignant, from the ten mean cell-nucleus features",
        "(radius, texture, perimeter, area, smoothness, compactness, concavity, concave points,",
        "symmetry, fractal dimension) in their raw units.",
        "Trained with FANN (RPROP) on the Breast Cancer Wisconsin (Diagnostic) data (Street, Wolberg",
        "and Mangasarian, 1993);",
        Format("training rows: accuracy %.3f, log loss %.3f; held-out rows: accuracy %.3f, log loss %.3f.",
               fit_train.accuracy, fit_train.log_loss, fit_test.accuracy, fit_test.log_loss)};
    report.text = network.comments.back() + Format(" Export matches fann_run within %.3g.", trained.max_export_difference, 0, 0, 0);
    return network;
}

}  // namespace samples
