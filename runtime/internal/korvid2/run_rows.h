// SPDX-License-Identifier: MIT
// Running rows with the checks of korvid2_run: finite inputs, finite
// outputs, the first failing row named, nothing written from it on; rows
// shared among the worker pool when the batch is large enough to pay. For
// the C interface and the korvid2 tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "korvid2/network.h"

namespace korvid2::detail {

struct FloatNetwork;  // model/fire_rows.h

// An open network in the precision it computes in.
struct RunModel {
    std::shared_ptr<const Network> network;
    std::shared_ptr<const FloatNetwork> float_model;  // only for KORVID2_FLOAT32
};

// The model of `network`, in float when `float32` (weights rounded once).
RunModel MakeRunModel(std::shared_ptr<const Network> network, bool float32);

struct RunOutcome {
    std::int16_t code = 0;  // 0, or KORVID2_E_NOT_FINITE
    std::size_t row = 0;    // the first failing row, when code is not 0
    std::string detail;     // "row 17: input 3 is not a finite number"
};

// Strides are checked by the caller (at least the row's width, and the
// last row within the address space). `in` and `out` must not overlap.
RunOutcome RunRows(const RunModel& model, std::size_t rows, const double* in, std::size_t in_stride, double* out,
                   std::size_t out_stride);
RunOutcome RunRows(const RunModel& model, std::size_t rows, const float* in, std::size_t in_stride, float* out,
                   std::size_t out_stride);

}  // namespace korvid2::detail
