// SPDX-License-Identifier: MIT
// korvid2 run [--header] FILE < inputs.csv > outputs.csv
#include <poll.h>
#include <unistd.h>

#include <functional>

#include <algorithm>
#include <vector>

#include "csv_reader.h"
#include "csv_row.h"
#include "exit_codes.h"
#include "korvid2.h"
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
    // The names count only when there is one per output; with a shorter or longer list every
    // column gets a numbered name.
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
    // The progress line is erased first, so neither the flushed outputs nor the message land on it
    // when they share a terminal.
    progress.Finish();
    FlushOut();
    Complain(message);
    return status;
}

}  // namespace

// Rows parsed and not yet run: their values one after the other, and the
// line each came from.
struct Block {
    static constexpr std::size_t kRows = 256;
    std::vector<double> values;
    std::vector<std::size_t> lines;
};

// Runs the block's rows and writes their outputs; at a failing row, writes
// those before it and says which line failed. Returns the exit status to
// stop with, or -1 to go on.
int RunBlock(const korvid2::detail::RunModel& model, Block& block, Progress& progress, std::size_t& samples,
             const CsvReader& reader) {
    const std::size_t rows = block.lines.size();
    if (rows == 0) return -1;
    const std::size_t inputs = model.network->inputs, outputs = model.network->Outputs();
    std::vector<double> results(rows * outputs);
    const korvid2::detail::RunOutcome ran =
        korvid2::detail::RunRows(model, rows, block.values.data(), inputs, results.data(), outputs);
    const std::size_t written = ran.code == KORVID2_OK ? rows : ran.row;
    const std::size_t failed_line = ran.code == KORVID2_OK ? 0 : block.lines[ran.row];
    std::string text;
    for (std::size_t r = 0; r < written; ++r) {
        for (std::size_t i = 0; i < outputs; ++i) {
            if (i) text += ',';
            AppendValue(text, results[r * outputs + i]);
        }
        text += '\n';
    }
    block.values.clear();
    block.lines.clear();
    if (!WriteOut(text)) return FinishOutput();
    samples += written;
    progress.Update(samples, reader.BytesDone());
    if (ran.code != KORVID2_OK) {
        return Stop(progress, LineError(failed_line, FireFailure(ran.code)), kExitOutputError);
    }
    return -1;
}

int RunBatch(const Invocation& invocation, const korvid2::detail::RunModel& model) {
    const korvid2::Network& network = *model.network;
    // Rows wait in a block to be run together, but not for input that has
    // not come yet: before the reader waits on standard input, the block
    // runs, so that a program feeding lines one by one gets each answer.
    Block block;
    std::size_t samples = 0;
    int stopped = -1;  // the exit status a block run from inside the reader ended with
    std::function<void()> before_waiting;
    CsvReader reader([&, read = DescriptorSource(STDIN_FILENO)](char* buffer, std::size_t capacity) {
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (before_waiting && stopped < 0 && !block.lines.empty() && ::poll(&ready, 1, 0) == 0) before_waiting();
        return read(buffer, capacity);
    });
    Progress progress = StderrProgress(StandardInputSize());
    before_waiting = [&] { stopped = RunBlock(model, block, progress, samples, reader); };
    CsvRecord record;
    if (invocation.Has("--header")) {
        reader.Next(record, /*keep_blank=*/true);
        if (!WriteOut(HeaderLine(network))) return FinishOutput();
    }

    std::vector<double> values;
    while (stopped < 0 && reader.Next(record)) {
        if (stopped >= 0) return stopped;
        const RowResult row = ParseRow(record.fields, network.inputs, values);
        if (!row.ok) {
            if (const int status = RunBlock(model, block, progress, samples, reader); status >= 0) return status;
            std::string error = LineError(record.line, row.error);
            if (samples == 0 && !invocation.Has("--header") && LooksLikeHeader(record.fields)) {
                error += " (if it names the columns, run with --header)";
            }
            return Stop(progress, error, kExitBadValues);
        }
        block.values.insert(block.values.end(), values.begin(), values.end());
        block.lines.push_back(record.line);
        if (block.lines.size() == Block::kRows) {
            if (const int status = RunBlock(model, block, progress, samples, reader); status >= 0) return status;
        }
    }
    if (stopped >= 0) return stopped;
    if (const int status = RunBlock(model, block, progress, samples, reader); status >= 0) return status;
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
