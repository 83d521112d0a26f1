// SPDX-License-Identifier: MIT
#include "support/torch_outputs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace korvid2::test {
namespace {

// Numbers up to the next "|" or the end of the row.
std::vector<double> Numbers(std::istringstream& words) {
    std::vector<double> values;
    std::string word;
    // The "|" is consumed as well, so the next call on the same row starts at the next group.
    while (words >> word && word != "|") {
        double value = 0.0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The whole word must be a number; a failure marks the test but reading goes on.
        EXPECT_TRUE(error == std::errc() && end == word.data() + word.size()) << word;
        values.push_back(value);
    }
    return values;
}

}  // namespace

std::vector<TorchModel> LoadTorchModels(const std::filesystem::path& table) {
    std::vector<TorchModel> models;
    std::ifstream rows(table);
    EXPECT_TRUE(rows) << table;
    std::string row;
    while (std::getline(rows, row)) {
        std::istringstream words(row);
        std::string kind;
        words >> kind;
        if (kind == "model") {
            TorchModel model;
            words >> model.file >> model.float_bound >> model.double_bound;
            // Rows "case" go to the latest model read; those before a first model, and rows of
            // another kind, are skipped.
            models.push_back(model);
        } else if (kind == "case" && !models.empty()) {
            TorchCase c;
            c.inputs = Numbers(words);
            c.float_outputs = Numbers(words);
            c.double_outputs = Numbers(words);
            models.back().cases.push_back(c);
        }
    }
    return models;
}

double Deviation(const std::vector<double>& ours, const std::vector<double>& theirs) {
    double worst = 0.0;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        // Absolute error up to a magnitude of 1, relative above it: 202 against 200 gives 0.01,
        // 0.75 against 0.5 gives 0.25. ours must have at least as many values as theirs.
        worst = std::max(worst, std::fabs(ours[i] - theirs[i]) / std::max(1.0, std::fabs(theirs[i])));
    }
    return worst;
}

}  // namespace korvid2::test
