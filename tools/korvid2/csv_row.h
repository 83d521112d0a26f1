// One line of a batch input: comma-separated values, blanks around each
// value allowed, a trailing CR (CRLF line ends) ignored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Whether the line holds nothing but blanks (such lines are skipped).
bool IsBlankLine(std::string_view line);

// The fields of a line, each without surrounding blanks.
std::vector<std::string_view> SplitFields(std::string_view line);

struct RowResult {
    bool ok = false;
    std::string error;  // when !ok, such as "expected 10 values, found 9"
};

// Parses exactly `count` values into `values` (resized to `count`).
RowResult ParseRow(std::string_view line, std::size_t count, std::vector<double>& values);

}  // namespace cli
