// SPDX-License-Identifier: MIT
// The jobs race_bench runs in processes of its own ("race_bench --child
// JOB FILE SECONDS", started by RunChildren), each printing one
// ChildResult line. FILE is a network's common stem, DIR/<label>: the
// job adds the extension it reads (.def, .net, .onnx, .f32.onnx) and
// checks its first answer against DIR/<label>.expected (the outputs of a
// plain double forward pass on the inputs InputOf(0..)), within
// kDoubleTolerance in double and kFloatTolerance in float32.
//
//   ours-fire-f64            FIRENET on the .def, one sample
//   ours-fire-f32            korvid2_run of one row, opened with KORVID2_FLOAT32
//   ours-batch-f64, -f32     korvid2_run (korvid2_run_float) of kBatchRows rows
//   ours-open-onnx-f64, -f32 OPENNET of the .onnx (.f32.onnx), the cache off:
//                            extra = peak anonymous memory above the start
//   ours-first-open          the first OPENNET of the .def in this fresh process
//   fann-fire                fann_run on the .net
//   fann-batch               fann_run kBatchRows times
//   fann-first-open          the first fann_create_from_file in this process
//   ort-fire-P-T             ONNX Runtime, one sample, precision P (f64, f32),
//                            T intra-op threads (0: its default)
//   ort-batch-P-T            kBatchRows rows in one Run
//   ort-open-P-T             creating the session: wall, extra = peak memory
//   ort-identity-T           Run of a model that only copies its input (10
//                            values): what a call costs ONNX Runtime alone
//
// Ours' thread count comes from KORVID2_THREADS in the environment.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::size_t kBatchRows = 10000;
inline constexpr double kDoubleTolerance = 1e-9;
inline constexpr double kFloatTolerance = 1e-3;

// The networks whose batches are measured.
inline bool Batched(const std::string& label) { return label == "10-20-1" || label == "101-1024-1024-101"; }

// The i-th input of every network (row r of a batch: InputOf(i + r)).
inline double InputOf(std::size_t i) { return 0.01 * static_cast<double>(i % 100) - 0.5; }

int RunRaceJob(const std::string& job, const std::filesystem::path& stem, double seconds);

// Writes the model that ort-identity runs (an Identity node on [1, 10]
// doubles) to `path`.
void WriteIdentityModel(const std::filesystem::path& path);

}  // namespace bench
