// SPDX-License-Identifier: MIT
// korvid2 run [--header] FILE < inputs.csv > outputs.csv
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "csv_reader.h"
#include "csv_row.h"
#include "exit_codes.h"
#include "korvid2.h"
#include "korvid2/checked_fire.h"
#include "output.h"
#include "progress.h"
#include "report.h"
#include "run_command.h"
#include "values.h"

namespace cli {

namespace {

// The output names from the file, or output1, output2, ... without names.
std::string HeaderLine(const korvid2::Network& network) {
    const std::size_t outputs = network.Outputs();
    const bool named = network.output_names.size() == outputs;
    std::string line;
    for (std::size_t i = 0; i < outputs; ++i) {
        if (i) line += ',';
        line += named ? CsvField(network.output_names[i]) : "output" + std::to_string(i + 1);
    }
    return line + '\n';
}

std::string LineError(std::size_t line_number, const std::string& problem) {
    return "standard input, line " + std::to_string(line_number) + ": " + problem;
}

// Whether a first line that is not a sample names columns instead: none
// of its fields is a number.
bool LooksLikeHeader(const std::vector<std::string>& fields) {
    return std::none_of(fields.begin(), fields.end(), [](const std::string& field) { return ParseValue(field).ok; });
}

// Ends the run after a bad line or a failed read: what was computed before
// stays written.
int Stop(Progress& progress, const std::string& message, int status) {
    progress.Finish();
    FlushOut();
    Complain(message);
    return status;
}

}  // namespace

int RunBatch(const Invocation& invocation, const korvid2::Network& network) {
    CsvReader reader(DescriptorSource(STDIN_FILENO));
    Progress progress = StderrProgress(StandardInputSize());
    CsvRecord record;
    if (invocation.Has("--header")) {
        reader.Next(record, /*keep_blank=*/true);
        if (!WriteOut(HeaderLine(network))) return FinishOutput();
    }

    std::vector<double> values, outputs(network.Outputs());
    std::string line;
    std::size_t samples = 0;
    while (reader.Next(record)) {
        const RowResult row = ParseRow(record.fields, network.inputs, values);
        if (!row.ok) {
            std::string error = LineError(record.line, row.error);
            if (samples == 0 && !invocation.Has("--header") && LooksLikeHeader(record.fields)) {
                error += " (if it names the columns, run with --header)";
            }
            return Stop(progress, error, kExitBadValues);
        }
        if (const std::int16_t code = korvid2::FireChecked(network, values, outputs); code != KORVID2_OK) {
            return Stop(progress, LineError(record.line, FireFailure(code)), kExitOutputError);
        }
        line.clear();
        for (std::size_t i = 0; i < network.Outputs(); ++i) {
            if (i) line += ',';
            AppendValue(line, outputs[i]);
        }
        line += '\n';
        if (!WriteOut(line)) break;
        progress.Update(++samples, reader.BytesDone());
    }
    if (reader.Failed()) {
        const CsvError& error = reader.Error();
        if (error.kind == CsvError::Kind::ReadFailed) {
            return Stop(progress, "standard input: " + CsvErrorText(error), kExitOutputError);
        }
        return Stop(progress, "standard input, " + CsvErrorText(error), kExitBadValues);
    }
    progress.Finish();
    return FinishOutput();
}

}  // namespace cli
