// SPDX-License-Identifier: MIT
// One benchmark network together with its files in both formats and the
// input block it is fired on.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <korvid2.h>

#include "bench_network.h"

namespace bench {

struct BenchCase {
    BenchNetwork network;
    std::filesystem::path def_file;
    std::filesystem::path fann_file;
    std::array<double, KORVID2_SLOTS> inputs{};  // the first network.inputs slots are used
    std::vector<double> expected;                // ReferenceFire on those inputs
    bool large = false;                          // milliseconds per open and more: few, fixed iterations
};

// Benchmark names are "<operation>/<runtime>/<network label>".
std::string CaseName(const char* operation, const char* runtime, const BenchCase& c);

// Largest difference between what a runtime returned and the expectation,
// relative to the expectation's magnitude (at least 1).
double OutputError(const BenchCase& c, const double* outputs);

// The largest OutputError still counted as the same answer: both runtimes
// read the same decimal weights but round their sums differently.
inline constexpr double kOutputTolerance = 1e-9;

// Networks opened untimed per timed batch of closes, and batches, for the
// close benchmarks: a closing costs little, an opening much more.
inline std::size_t CloseBatch(const BenchCase& c) { return c.large ? 1 : 100; }
inline constexpr int kCloseIterations = 100;

// Iterations of a job that reads the whole file (open, cycle): fixed for
// the large networks, whose opens take up to seconds (FANN's most).
int FileIterations(const BenchCase& c, bool fann);

// Bytes of weights the cold firing spreads over: beyond all caches together,
// even where a virtual machine's cores sit on several chips.
inline constexpr std::size_t kColdPoolBytes = std::size_t{1} << 30;

void RegisterRuntimeCases(const BenchCase& c);
void RegisterFannCases(const BenchCase& c);
void RegisterFannFileCases(const BenchCase& c);
void RegisterFloorCases(const BenchCase& c);

}  // namespace bench
