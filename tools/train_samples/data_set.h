// SPDX-License-Identifier: MIT
// Reading a numeric CSV data set (one header line, "." decimals) and the
// column statistics the trainer standardises with.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace samples {

struct DataSet {
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;  // every row has header.size() values
};

// Throws std::runtime_error naming the file and line of the first bad row.
DataSet ReadCsv(const std::string& path);

// Rows whose index is a multiple of `every` are held out for testing; the
// rest train. A fixed rule keeps the split reproducible without a seed.
struct Split {
    std::vector<std::size_t> training;
    std::vector<std::size_t> held_out;
};
Split SplitRows(std::size_t row_count, std::size_t every);

// Mean and population standard deviation of one column over some rows.
std::pair<double, double> MeanAndSd(const DataSet& data, std::size_t column, const std::vector<std::size_t>& rows);

}  // namespace samples
