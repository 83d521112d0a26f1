// SPDX-License-Identifier: MIT
// A batch is cut into blocks of rows. Each block checks its inputs (staged
// in the model's precision when the caller's are in the other), fires the
// rows before its first bad input (FireRows) into a staging area, and is
// then committed in row
// order: outputs checked and written up to the first failing row of the
// whole batch. Blocks run on the worker pool in waves of a few per thread,
// each wave committed before the next starts, so that a failure found in
// one block never lets a later block's rows reach the caller, and the
// staging stays a few MiB whatever the batch.
#include "korvid2/run_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "model/fire_rows.h"
#include "parallel/parallel.h"

namespace korvid2::detail {
namespace {

// A block is about this many multiply-adds, so that handing it to a
// worker costs little beside it...
constexpr double kBlockWork = double{1 << 18};
// ... and stages at most this many values, inputs and outputs together.
constexpr std::size_t kBlockValues = std::size_t{1} << 16;
// ... and holds up to this many rows where there are enough for every
// thread, so that FireRows reads each layer's weights once for them all
// rather than once per row: a group of firing (fire_batch.cpp), which the
// batched kernel reads each span of weights from memory once for.
constexpr std::size_t kBlockGroupRows = 64;
// Batches smaller than this many multiply-adds stay on the calling thread.
constexpr double kParallelWork = double{1 << 19};
// Blocks per thread in a wave.
constexpr std::size_t kBlocksPerThread = 4;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

template <class M>
struct ModelOf;
template <>
struct ModelOf<double> {
    static const Network& Of(const RunModel& m) { return *m.network; }
};
template <>
struct ModelOf<float> {
    static const FloatNetwork& Of(const RunModel& m) { return *m.float_model; }
};

// Whether `value` is finite in the caller's type E and in the model's M.
template <class M, class E>
bool Fits(E value) {
    if (!std::isfinite(value)) return false;
    if constexpr (sizeof(M) < sizeof(E)) {
        return std::isfinite(static_cast<M>(value));
    }
    return true;
}

std::string Shortest(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

template <class M, class E>
std::string BadValue(std::size_t row, const char* what, std::size_t index, E value) {
    std::string text = "row " + std::to_string(row) + ": " + what + " " + std::to_string(index) + " is ";
    if (!std::isfinite(value)) {
        text += std::isnan(value) ? "NaN" : value > 0 ? "infinite" : "minus infinite";
        return text + (what[0] == 'o' ? " (the computation overflowed)" : ", not a finite number");
    }
    return text + Shortest(static_cast<double>(value)) + ", beyond the range of float";
}

// One block's rows [first, last): what compute found, and its outputs.
template <class M>
struct Block {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t bad_input = kNone;  // its first row with a bad input
    std::size_t bad_column = 0;
    std::vector<M> outputs;         // rows [first, bad_input or last), packed
};

template <class M, class E>
class Batch {
public:
    Batch(const RunModel& model, const E* in, std::size_t in_stride, E* out, std::size_t out_stride)
        : model_(model),
          inputs_(model.network->inputs),
          outputs_(model.network->Outputs()),
          in_(in),
          in_stride_(in_stride),
          out_(out),
          out_stride_(out_stride) {}

    RunOutcome Run(std::size_t rows) {
        const double work = std::max<double>(1.0, static_cast<double>(model_.network->ParameterCount()));
        const std::size_t threads = WorkerCount();
        const bool parallel = threads > 1 && rows >= threads && static_cast<double>(rows) * work >= kParallelWork;
        const std::size_t per_thread = parallel ? (rows + threads - 1) / threads : rows;
        const std::size_t by_work = std::max(static_cast<std::size_t>(std::max(1.0, kBlockWork / work)),
                                             std::min(kBlockGroupRows, per_thread));
        const std::size_t by_room = std::max<std::size_t>(1, kBlockValues / (inputs_ + outputs_));
        const std::size_t block_rows = std::min({by_work, by_room, std::max<std::size_t>(rows, 1)});
        const std::size_t wave_blocks = parallel ? threads * kBlocksPerThread : 1;
        std::vector<Block<M>> wave(wave_blocks);
        for (std::size_t first = 0; first < rows;) {
            std::size_t used = 0;
            for (; used < wave_blocks && first < rows; ++used) {
                wave[used].first = first;
                wave[used].last = std::min(rows, first + block_rows);
                first = wave[used].last;
            }
            if (used == 1) {
                Compute(wave[0]);
            } else {
                RunInParallel(used, [&](std::size_t k) { Compute(wave[k]); });
            }
            for (std::size_t k = 0; k < used; ++k) {
                if (RunOutcome failed = Commit(wave[k]); failed.code != KORVID2_OK) return failed;
            }
        }
        return {};
    }

private:
    // Checks the inputs and fires the rows before the first bad one: from
    // the caller's rows where they are in the model's precision, else
    // staged in it.
    void Compute(Block<M>& block) {
        const std::size_t count = block.last - block.first;
        const E* rows = in_ + block.first * in_stride_;
        block.bad_input = kNone;
        std::size_t good = count;
        for (std::size_t r = 0; r < count; ++r) {
            if (!RowFits(rows + r * in_stride_)) {
                const E* x = rows + r * in_stride_;
                block.bad_input = block.first + r;
                block.bad_column = static_cast<std::size_t>(std::find_if_not(x, x + inputs_, Fits<M, E>) - x);
                good = r;
                break;
            }
        }
        if (block.outputs.size() < good * outputs_) block.outputs.resize(good * outputs_);
        if constexpr (std::is_same_v<M, E>) {
            FireRows(ModelOf<M>::Of(model_), good, rows, in_stride_, block.outputs.data(), outputs_);
        } else {
            thread_local std::vector<M> staged;
            if (staged.size() < good * inputs_) staged.resize(good * inputs_);
            for (std::size_t r = 0; r < good; ++r) {
                std::transform(rows + r * in_stride_, rows + r * in_stride_ + inputs_, staged.data() + r * inputs_,
                               [](E v) { return static_cast<M>(v); });
            }
            FireRows(ModelOf<M>::Of(model_), good, staged.data(), inputs_, block.outputs.data(), outputs_);
        }
    }

    // Whether every input of a row fits, without a branch per value.
    bool RowFits(const E* x) const {
        bool fits = true;
        for (std::size_t j = 0; j < inputs_; ++j) fits &= Fits<M>(x[j]);
        return fits;
    }

    // Writes the block's rows up to its first failure.
    RunOutcome Commit(const Block<M>& block) {
        const std::size_t fired = (block.bad_input == kNone ? block.last : block.bad_input) - block.first;
        for (std::size_t r = 0; r < fired; ++r) {
            const M* y = block.outputs.data() + r * outputs_;
            bool finite = true;
            for (std::size_t i = 0; i < outputs_; ++i) finite &= std::isfinite(static_cast<E>(y[i]));
            if (!finite) {
                const std::size_t i = static_cast<std::size_t>(
                    std::find_if_not(y, y + outputs_, [](M v) { return std::isfinite(static_cast<E>(v)); }) - y);
                return {KORVID2_E_NOT_FINITE, block.first + r, BadValue<M, M>(block.first + r, "output", i, y[i])};
            }
            E* target = out_ + (block.first + r) * out_stride_;
            for (std::size_t i = 0; i < outputs_; ++i) target[i] = static_cast<E>(y[i]);
        }
        if (block.bad_input != kNone) {
            const E value = in_[block.bad_input * in_stride_ + block.bad_column];
            return {KORVID2_E_NOT_FINITE, block.bad_input, BadValue<M, E>(block.bad_input, "input", block.bad_column, value)};
        }
        return {};
    }

    const RunModel& model_;
    const std::size_t inputs_;
    const std::size_t outputs_;
    const E* in_;
    const std::size_t in_stride_;
    E* out_;
    const std::size_t out_stride_;
};

// One row of a small network in the model's own precision, the
// one-sample call: checked and fired straight from the caller's row into
// the stack, with the checks and texts of a batch's row 0 but none of its
// blocks, waves or heap storage, which cost a small network's one-row run
// a third of its time.
template <class M>
RunOutcome RunOneRow(const RunModel& model, const M* in, M* out) {
    const std::size_t inputs = model.network->inputs;
    const std::size_t outputs = model.network->Outputs();
    for (std::size_t j = 0; j < inputs; ++j) {
        if (!std::isfinite(in[j])) return {KORVID2_E_NOT_FINITE, 0, BadValue<M, M>(0, "input", j, in[j])};
    }
    M results[kFireOnStackValues];
    FireRows(ModelOf<M>::Of(model), 1, in, inputs, results, outputs);
    for (std::size_t i = 0; i < outputs; ++i) {
        if (!std::isfinite(results[i])) return {KORVID2_E_NOT_FINITE, 0, BadValue<M, M>(0, "output", i, results[i])};
    }
    std::copy_n(results, outputs, out);
    return {};
}

template <class M, class E>
RunOutcome RunIn(const RunModel& model, std::size_t rows, const E* in, std::size_t in_stride, E* out,
                 std::size_t out_stride) {
    if constexpr (std::is_same_v<M, E>) {
        if (rows == 1 && model.network->Outputs() <= kFireOnStackValues) return RunOneRow<M>(model, in, out);
    }
    return Batch<M, E>(model, in, in_stride, out, out_stride).Run(rows);
}

template <class E>
RunOutcome RunAny(const RunModel& model, std::size_t rows, const E* in, std::size_t in_stride, E* out,
                  std::size_t out_stride) {
    if (model.float_model) return RunIn<float, E>(model, rows, in, in_stride, out, out_stride);
    return RunIn<double, E>(model, rows, in, in_stride, out, out_stride);
}

}  // namespace

RunModel MakeRunModel(std::shared_ptr<const Network> network, bool float32) {
    RunModel model;
    if (float32) model.float_model = std::make_shared<const FloatNetwork>(MakeFloatNetwork(network));
    model.network = std::move(network);
    return model;
}

RunOutcome RunRows(const RunModel& model, std::size_t rows, const double* in, std::size_t in_stride, double* out,
                   std::size_t out_stride) {
    return RunAny(model, rows, in, in_stride, out, out_stride);
}

RunOutcome RunRows(const RunModel& model, std::size_t rows, const float* in, std::size_t in_stride, float* out,
                   std::size_t out_stride) {
    return RunAny(model, rows, in, in_stride, out, out_stride);
}

}  // namespace korvid2::detail
