// SPDX-License-Identifier: MIT
#include "support/ort_runner.h"

#include <cstdio>
#include <random>
#include <sstream>

#include "support/test_support.h"

namespace korvid2::test {
namespace {
namespace fs = std::filesystem;

const fs::path kOnnxDir = KORVID2_TEST_ONNX_DIR;
const fs::path kOrtDir = KORVID2_TEST_ORT_DIR;
const std::string kNode = KORVID2_TEST_NODE;  // empty where CMake found no node

// The command's standard output, and its exit status in `status`.
std::string Run(const std::string& command, int* status = nullptr) {
    // The shell runs the command and only its standard output is read, which is why the callers
    // add 2>&1 to see error messages too.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "error: popen failed";
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // Waits for the command to end and yields a wait status as waitpid does: 0 means a normal exit
    // with code 0, while exit code 1 arrives as 256 on Linux.
    const int result = ::pclose(pipe);
    if (status != nullptr) *status = result;
    return out;
}

}  // namespace

// Returns an empty string when both node and the package are found, otherwise the reason as text
// for a message. It looks for the package's file only and does not load it.
std::string OrtMissing() {
    if (kNode.empty()) return "node is not installed (Debian: nodejs)";
    if (!fs::exists(kOrtDir / "node_modules" / "onnxruntime-node" / "package.json")) {
        return "ONNX Runtime is not installed in " + kOrtDir.string() + " (run scripts/onnxruntime.sh)";
    }
    return {};
}

std::vector<std::vector<double>> RandomRows(std::size_t width, unsigned seed, std::size_t count) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<std::vector<double>> rows(count, std::vector<double>(width));
    for (auto& row : rows) {
        for (double& v : row) v = u(rng);
    }
    return rows;
}

// Passes the rows to the node script through a text file, one row per line, and reads one line of
// outputs back per row. On failure `error` is set; on success it is left as it was, so the caller
// should pass it in empty.
std::vector<std::vector<double>> OrtOutputs(const fs::path& model, bool float32,
                                            const std::vector<std::vector<double>>& rows, std::string& error) {
    TempDir dir;
    std::ostringstream text;
    // Seventeen significant digits bring every double back exactly; the stream's default of 6
    // would turn 1.23456789 into 1.23457.
    text.precision(17);
    for (const auto& row : rows) {
        for (const double v : row) text << v << ' ';
        text << '\n';
    }
    const fs::path rows_file = dir.Write("rows.txt", text.str());
    const std::string out = Run(kNode + " " + (kOnnxDir / "ort_run.js").string() + " " + kOrtDir.string() + " " +
                                model.string() + (float32 ? " float32 " : " float64 ") + rows_file.string() + " 2>&1");
    std::vector<std::vector<double>> outputs;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // More lines than rows means that something other than results was printed, so the whole
        // output becomes the error.
        if (line.starts_with("error: ") || outputs.size() == rows.size()) {
            error = out;
            return {};
        }
        std::istringstream numbers(line);
        outputs.emplace_back();
        for (double v = 0.0; numbers >> v;) outputs.back().push_back(v);
    }
    if (outputs.size() != rows.size()) error = "no outputs: " + out;
    return outputs;
}

std::string OnnxCheckerVerdict(const fs::path& model) {
    int status = 0;
    // The model's path goes in as an argument, not as part of the Python text. A failed check
    // raises an exception, so "ok" is printed only after the check has passed.
    const std::string output = Run(std::string(KORVID2_TEST_PYTHON) +
                                       " -c \"import onnx,sys; onnx.checker.check_model(onnx.load(sys.argv[1]), "
                                       "full_check=True); print('ok')\" '" +
                                       model.string() + "' 2>&1",
                                   &status);
    return status == 0 ? output : "exit status " + std::to_string(status) + ": " + output;
}

}  // namespace korvid2::test
