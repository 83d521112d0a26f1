// SPDX-License-Identifier: MIT
#include "data_set.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace samples {

namespace {

// Loads a CSV file as a header and rows of doubles, then picks and measures rows by index. ReadCsv
// cuts lines with Fields and converts the data fields with ParseNumber, throwing at the first that
// fails. SplitRows gives index lists, not copies, and MeanAndSd takes such a list, so statistics
// can come from the training rows alone.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        // Without a further comma the count is huge and substr stops at the end of the line.
        // "a,,b" gives "a", "" and "b".
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

bool ParseNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The stop == end test refuses "1.5x", and isfinite refuses the "inf" and "nan" that
    // from_chars accepts.
    return error == std::errc{} && stop == end && std::isfinite(value);
}

}  // namespace

DataSet ReadCsv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    DataSet data;
    std::string line;
    // Blank lines are counted too, so the messages give the line's true place in the file.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto fields = Fields(line);
        if (data.header.empty()) {
            data.header.assign(fields.begin(), fields.end());
            continue;
        }
        if (fields.size() != data.header.size()) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": wrong number of fields");
        }
        std::vector<double>& row = data.rows.emplace_back(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!ParseNumber(fields[i], row[i])) {
                throw std::runtime_error(path + ":" + std::to_string(number) + ": not a number: " +
                                         std::string(fields[i]));
            }
        }
    }
    if (data.rows.empty()) throw std::runtime_error(path + ": no data rows");
    return data;
}

Split SplitRows(std::size_t row_count, std::size_t every) {
    Split split;
    // `every` must not be zero. With 5, rows 0, 5 and 10 are held out.
    for (std::size_t i = 0; i < row_count; ++i) (i % every == 0 ? split.held_out : split.training).push_back(i);
    return split;
}

std::pair<double, double> MeanAndSd(const DataSet& data, std::size_t column, const std::vector<std::size_t>& rows) {
    double sum = 0.0;
    for (std::size_t r : rows) sum += data.rows[r][column];
    // `rows` must not be empty, or this is 0/0.
    const double mean = sum / static_cast<double>(rows.size());
    double squares = 0.0;
    for (std::size_t r : rows) squares += (data.rows[r][column] - mean) * (data.rows[r][column] - mean);
    return {mean, std::sqrt(squares / static_cast<double>(rows.size()))};
}

}  // namespace samples
