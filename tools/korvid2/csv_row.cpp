#include "csv_row.h"

#include "numbers.h"

namespace cli {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Quoted so that an empty or odd field is still visible in the message;
// long fields are cut, bytes below space shown as '?'.
std::string Quoted(std::string_view field) {
    constexpr std::size_t kMaxShown = 40;
    std::string text = "\"";
    for (std::size_t i = 0; i < field.size() && i < kMaxShown; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        text += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    }
    if (field.size() > kMaxShown) text += "...";
    return text + "\"";
}

}  // namespace

bool IsBlankLine(std::string_view line) { return Trimmed(line).empty(); }

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(Trimmed(line.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

RowResult ParseRow(std::string_view line, std::size_t count, std::vector<double>& values) {
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() != count) {
        return {false, "expected " + std::to_string(count) + " comma-separated values, found " +
                           std::to_string(fields.size())};
    }
    values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ParsedValue parsed = ParseValue(fields[i]);
        if (!parsed.ok) return {false, "value " + std::to_string(i + 1) + " " + Quoted(fields[i]) + " " + parsed.problem};
        values[i] = parsed.value;
    }
    return {true, {}};
}

}  // namespace cli
