// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the korvid2 tool's batch input reader. The
// first byte chooses the size of the pieces the source hands out; the
// same input read whole must give the same records and the same error,
// and the records written back as CSV (every field quoted) must read back
// to the same fields. The values of each record go through the tool's
// number reader.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv_reader.h"
#include "csv_row.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

struct Outcome {
    std::vector<cli::CsvRecord> records;
    std::optional<cli::CsvError> error;
};

cli::ByteSource PieceSource(std::string_view text, std::size_t piece) {
    return [text, piece, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
        const std::size_t n = std::min({piece, capacity, text.size() - at});
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return cli::ReadChunk{n, 0};
    };
}

Outcome ReadAll(std::string_view text, std::size_t piece) {
    cli::CsvReader reader(PieceSource(text, piece));
    Outcome outcome;
    cli::CsvRecord record;
    while (reader.Next(record)) outcome.records.push_back(record);
    if (reader.Failed()) outcome.error = reader.Error();
    return outcome;
}

std::string Quoted(const std::string& field) {
    std::string out = "\"";
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

bool SameError(const std::optional<cli::CsvError>& a, const std::optional<cli::CsvError>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->kind == b->kind && a->line == b->line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 17 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Outcome whole = ReadAll(text, text.size() + 1);
    const Outcome pieces = ReadAll(text, piece);
    Require(SameError(whole.error, pieces.error));
    Require(whole.records.size() == pieces.records.size());

    std::string written;
    std::size_t previous_line = 0;
    std::vector<double> values;
    for (std::size_t i = 0; i < whole.records.size(); ++i) {
        const cli::CsvRecord& record = whole.records[i];
        Require(record.fields == pieces.records[i].fields && record.line == pieces.records[i].line);
        Require(record.line > previous_line && !record.fields.empty());
        previous_line = record.line;
        for (std::size_t f = 0; f < record.fields.size(); ++f) written += (f ? "," : "") + Quoted(record.fields[f]);
        written += '\n';
        const cli::RowResult row = cli::ParseRow(record.fields, record.fields.size(), values);
        Require(row.ok == row.error.empty());
        if (row.ok) Require(std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }));
    }

    const Outcome back = ReadAll(written, piece);
    Require(!back.error || back.error->kind == cli::CsvError::Kind::TooLong);
    if (!back.error) {
        Require(back.records.size() == whole.records.size());
        for (std::size_t i = 0; i < back.records.size(); ++i) Require(back.records[i].fields == whole.records[i].fields);
    }
    return 0;
}
