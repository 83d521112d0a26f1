// korvid2 run [--header] FILE < inputs.csv > outputs.csv
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "commands.h"
#include "console.h"
#include "csv_row.h"
#include "exit_codes.h"
#include "korvid2/messages.h"
#include "network_file.h"
#include "numbers.h"
#include "opened_network.h"
#include "progress.h"

namespace cli {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;  // bytes of output gathered before a write

// Lines of stdin without their line end, up to kMaxLineBytes each: a
// sample needs far less, and input without line breaks must not make the
// tool take all the memory there is.
class LineReader {
public:
    static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

    // False at the end of the input, on a read error, and from a line
    // that is too long on (see TooLong).
    bool Next(std::string_view& line) {
        if (too_long_) return false;
        line_.clear();
        for (;;) {
            if (begin_ == end_ && !Fill()) {
                line = line_;
                return !line_.empty();
            }
            const char* const start = chunk_ + begin_;
            const auto* const line_end = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
            const std::size_t length = line_end ? static_cast<std::size_t>(line_end - start) : end_ - begin_;
            if (line_.size() + length > kMaxLineBytes) {
                too_long_ = true;
                return false;
            }
            line_.append(start, length);
            begin_ += length;
            if (line_end) {
                ++begin_;
                line = line_;
                return true;
            }
        }
    }
    bool Failed() const { return std::ferror(stdin) != 0; }
    bool TooLong() const { return too_long_; }

private:
    bool Fill() {
        begin_ = 0;
        end_ = std::fread(chunk_, 1, sizeof chunk_, stdin);
        return end_ > 0;
    }

    char chunk_[1 << 16];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string line_;
    bool too_long_ = false;
};

// A header field as CSV has it: a name holding a comma or a double quote
// goes in double quotes, its own quotes doubled, so that it stays one column.
std::string CsvField(const std::string& name) {
    if (name.find_first_of(",\"") == std::string::npos) return name;
    std::string field = "\"";
    for (const char c : name) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + '"';
}

// The output names from the file, or output1, output2, ... without names.
std::string HeaderLine(const std::string& file, std::size_t outputs) {
    const korvid2::ReadResult result = ReadNetworkNamed(file);
    std::string line;
    for (std::size_t i = 0; i < outputs; ++i) {
        if (i) line += ',';
        const bool named = result && result.Value().output_names.size() == outputs;
        line += named ? CsvField(result.Value().output_names[i]) : "output" + std::to_string(i + 1);
    }
    return line + '\n';
}

std::string LineError(std::size_t line_number, const std::string& problem) {
    return "standard input, line " + std::to_string(line_number) + ": " + problem;
}

}  // namespace

int RunBatchCommand(const Invocation& invocation) {
    std::int16_t code = 0;
    OpenedNetwork network(invocation.file, code);
    if (code != KORVID2_OK) return OpenFailure(invocation.file, code);

    LineReader reader;
    std::string_view line;
    std::size_t line_number = 0;
    std::string out;
    if (invocation.header) {
        if (reader.Next(line)) ++line_number;
        out = HeaderLine(invocation.file, network.Outputs());
    }

    Progress progress = StderrProgress();
    Slots inputs{}, outputs{};
    std::vector<double> values;
    std::size_t samples = 0;
    while (reader.Next(line)) {
        ++line_number;
        if (IsBlankLine(line)) continue;
        const RowResult row = ParseRow(line, network.Inputs(), values);
        if (!row.ok) {
            progress.Finish();
            WriteOut(out);
            Complain(LineError(line_number, row.error));
            return kExitBadValues;
        }
        std::copy(values.begin(), values.end(), inputs.begin());
        if ((code = network.Fire(inputs, outputs)) != KORVID2_OK) {
            progress.Finish();
            WriteOut(out);
            Complain(LineError(line_number, FireFailure(code)));
            return kExitOutputError;
        }
        for (std::size_t i = 0; i < network.Outputs(); ++i) {
            if (i) out += ',';
            AppendValue(out, outputs[i]);
        }
        out += '\n';
        if (out.size() >= kFlushAt) {
            if (!WriteOut(out)) return FinishOutput();
            out.clear();
        }
        progress.Update(++samples);
    }
    progress.Finish();
    WriteOut(out);
    if (reader.TooLong()) {
        Complain(LineError(line_number + 1, "longer than " + std::to_string(LineReader::kMaxLineBytes) + " bytes"));
        return kExitBadValues;
    }
    if (reader.Failed()) {
        Complain("cannot read standard input");
        return kExitOutputError;
    }
    if ((code = network.Close()) != KORVID2_OK) {
        Complain(invocation.file + ": " + korvid2::Message(code));
        return kExitOutputError;
    }
    return FinishOutput();
}

}  // namespace cli
