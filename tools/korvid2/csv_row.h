// SPDX-License-Identifier: MIT
// The values of one batch record, and output names as CSV fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct RowResult {
    bool ok = false;
    std::string error;  // when !ok, such as "expected 10 comma-separated values, found 9"
};

// Parses exactly `count` values from `fields` into `values` (resized to `count`).
RowResult ParseRow(const std::vector<std::string>& fields, std::size_t count, std::vector<double>& values);

// A field as CSV has it: one that holds a comma, a double quote or a line
// end goes in double quotes, its own quotes doubled, so that it stays one
// column.
std::string CsvField(std::string_view text);

}  // namespace cli
