// SPDX-License-Identifier: MIT
#include "csv_row.h"

#include "korvid2/quote.h"
#include "values.h"

namespace cli {

// Turns the fields of one record into numbers, and quotes text for use as a CSV column. ParseRow
// checks the count first, so a wrong count leaves `values` alone, whereas a bad value stops it
// with the earlier ones already overwritten.
RowResult ParseRow(const std::vector<std::string>& fields, std::size_t count, std::vector<double>& values) {
    if (fields.size() != count) {
        return {false, "expected " + std::to_string(count) + " comma-separated values, found " +
                           std::to_string(fields.size())};
    }
    values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ParsedValue parsed = ParseValue(fields[i]);
        if (!parsed.ok) {
            return {false, "value " + std::to_string(i + 1) + " " + korvid2::Quote(fields[i]) + " " + parsed.problem};
        }
        values[i] = parsed.value;
    }
    return {true, {}};
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string field = "\"";
    for (const char c : text) {
        // Each inner quote is written twice: a"b becomes "a""b" with the outer quotes.
        if (c == '"') field += '"';
        field += c;
    }
    return field + '"';
}

}  // namespace cli
