// SPDX-License-Identifier: MIT
// The sample networks give the outputs that docs/sample-networks.md
// promises: every row of its table is run through the korvid2 tool.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "values.h"
#include "tool_runner.h"

namespace tool_test {
namespace {

struct TableRow {
    std::string file;  // a DOS name on the shipped drive C, or a path in the source tree
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

// Markdown cells of a table line; "\|" inside a cell is not a separator.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells(1);
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|' && line[i - 1] != '\\') cells.emplace_back();
        else cells.back() += line[i];
    }
    cells.pop_back();  // after the closing "|"
    return cells;
}

std::string Backticked(const std::string& cell) {
    const std::size_t open = cell.find('`');
    const std::size_t close = cell.find('`', open + 1);
    return open == std::string::npos || close == std::string::npos ? "" : cell.substr(open + 1, close - open - 1);
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<TableRow> SampleTable() {
    std::ifstream doc(SourceDir() + "/docs/sample-networks.md");
    std::vector<TableRow> rows;
    for (std::string line; std::getline(doc, line);) {
        if (!line.starts_with("| `")) continue;
        const std::vector<std::string> cells = Cells(line);
        if (cells.size() != 4) continue;
        rows.push_back({Backticked(cells[0]), Words(Backticked(cells[2])), Words(Backticked(cells[3]))});
    }
    return rows;
}

std::string ToolFileName(const std::string& file) {
    return file.starts_with("c:\\") ? file : SourceDir() + "/" + file;
}

// Within 1e-12 of the documented figure, relative (absolute near zero):
// the dense kernel's order of additions may differ between machines.
bool Close(double actual, double expected) {
    return std::fabs(actual - expected) <= 1e-12 * std::max(1.0, std::fabs(expected));
}

TEST(SampleNetworks, TableCoversEverySampleFile) {
    std::set<std::string> names;
    for (const TableRow& row : SampleTable()) names.insert(row.file.substr(row.file.find_last_of("\\/") + 1));
    EXPECT_EQ(names, (std::set<std::string>{"netfile1.def", "netfile2.def", "netfile3.def", "netfile4.def",
                                            "netfile5.def", "netfile6.def", "netfile7.def", "netfile8.def",
                                            "netfile9.onnx", "netfile10.net"}));
}

TEST(SampleNetworks, GiveTheDocumentedOutputs) {
    for (const TableRow& row : SampleTable()) {
        SCOPED_TRACE(row.file);
        ASSERT_EQ(row.inputs.size(), 10u) << "every sample takes ten inputs";
        std::vector<std::string> args{"run", ToolFileName(row.file)};
        args.insert(args.end(), row.inputs.begin(), row.inputs.end());
        const ToolResult result = RunTool(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const std::vector<std::string> outputs = Words(result.out);
        ASSERT_EQ(outputs.size(), row.outputs.size()) << result.out;
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const cli::ParsedValue actual = cli::ParseValue(outputs[i]);
            const cli::ParsedValue expected = cli::ParseValue(row.outputs[i]);
            ASSERT_TRUE(actual.ok && expected.ok) << outputs[i] << " / " << row.outputs[i];
            EXPECT_TRUE(Close(actual.value, expected.value))
                << "output " << i + 1 << ": tool " << outputs[i] << ", table " << row.outputs[i];
        }
    }
}

TEST(SampleNetworks, EveryFileHasTenInputsAndNamesThemWhereItsFormatCan) {
    for (const TableRow& row : SampleTable()) {
        SCOPED_TRACE(row.file);
        const ToolResult info = RunTool({"info", ToolFileName(row.file)});
        ASSERT_EQ(info.exit_code, 0) << info.err;
        EXPECT_NE(info.out.find("\ninputs: 10\n"), std::string::npos) << info.out;
        // FANN's format has no names.
        if (!row.file.ends_with(".net")) {
            EXPECT_EQ(info.out.find("(unnamed)"), std::string::npos) << info.out;
        }
    }
}

}  // namespace
}  // namespace tool_test
