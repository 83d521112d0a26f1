// SPDX-License-Identifier: MIT
// The extension korvid2._korvid2: libkorvid2's C interface for the Python
// package, and nothing more. It hands back result codes rather than raising
// them; the package turns them into korvid2.Error. Only firing many samples
// is done here, so that the rows run on several threads without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <korvid2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

using Rows = py::array_t<double, py::array::c_style>;

// Work below this much per thread is not worth a thread of its own.
constexpr std::chrono::microseconds kWorkPerThread{200};
// Rows timed, one by one after an untimed first one, to judge that work.
constexpr py::ssize_t kTimedRows = 8;

py::tuple Open(const py::bytes& name) {
    const std::string text = name;
    if (text.find('\0') != std::string::npos) {
        return py::make_tuple(int{KORVID2_E_BAD_NAME}, int{KORVID2_NET_NOT_OPEN}, 0, 0);
    }
    std::int16_t net = KORVID2_NET_NOT_OPEN, inputs = 0, outputs = 0;
    std::int16_t code = 0;
    {
        py::gil_scoped_release unlocked;
        code = OPENNET(text.c_str(), &net, &inputs, &outputs);
    }
    return py::make_tuple(code, net, inputs, outputs);
}

std::int16_t Close(std::int16_t net) {
    py::gil_scoped_release unlocked;
    return CLOSENET(&net);
}

// One call's rows: `rows` samples of `width_in` inputs, and room for as
// many rows of `width_out` outputs.
struct Job {
    std::int16_t net;
    const double* in;
    double* out;
    py::ssize_t width_in;
    py::ssize_t width_out;
    // The lowest row that has failed so far, on any thread.
    std::atomic<py::ssize_t> lowest_failure{std::numeric_limits<py::ssize_t>::max()};
};

// Rows [begin, end) of a job, and how firing them ended: `failed` is the
// row that failed (code not 0), else `end`.
struct Share {
    py::ssize_t begin = 0;
    py::ssize_t end = 0;
    py::ssize_t failed = 0;
    std::int16_t code = KORVID2_OK;
};

// Fires a share's rows in order; stops at the first failure, or once a
// lower row has failed elsewhere (the call reports only the lowest).
void FireShare(Job& job, Share& share) {
    std::array<double, KORVID2_SLOTS> inputs{};
    std::array<double, KORVID2_SLOTS> outputs{};
    share.failed = share.end;
    share.code = KORVID2_OK;
    for (py::ssize_t row = share.begin; row < share.end; ++row) {
        if (job.lowest_failure.load(std::memory_order_relaxed) < row) return;
        std::copy_n(job.in + row * job.width_in, job.width_in, inputs.begin());
        const std::int16_t code = FIRENET(&job.net, inputs.data(), outputs.data());
        if (code != KORVID2_OK) {
            share.failed = row;
            share.code = code;
            py::ssize_t seen = job.lowest_failure.load();
            while (row < seen && !job.lowest_failure.compare_exchange_weak(seen, row)) {
            }
            return;
        }
        std::copy_n(outputs.begin(), job.width_out, job.out + row * job.width_out);
    }
}

// Fires a share's rows one at a time, the first to warm up and the others
// timed, and returns the fastest of those (the least disturbed by other
// work on the machine); `head` says how firing them ended.
std::chrono::duration<double> FireTimed(Job& job, Share& head) {
    auto fastest = std::chrono::duration<double>::max();
    head.failed = head.end;
    head.code = KORVID2_OK;
    for (py::ssize_t row = head.begin; row < head.end; ++row) {
        Share one{row, row + 1};
        const auto start = std::chrono::steady_clock::now();
        FireShare(job, one);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (one.code != KORVID2_OK) {
            head = one;
            break;
        }
        if (row > head.begin) fastest = std::min(fastest, took);
    }
    return fastest;
}

// How many threads `rows` more rows deserve when one took `per_row`.
py::ssize_t ThreadsFor(py::ssize_t rows, std::chrono::duration<double> per_row, int max_threads) {
    const double wanted = static_cast<double>(rows) * std::max(per_row.count(), 1e-9) /
                          std::chrono::duration<double>(kWorkPerThread).count();
    const py::ssize_t most = std::min<py::ssize_t>(std::max(max_threads, 1), std::max<py::ssize_t>(rows, 1));
    return static_cast<py::ssize_t>(std::clamp(wanted, 1.0, static_cast<double>(most)));
}

// Fires rows [first, rows) split into `threads` shares in row order, one
// share on this thread; if the system gives fewer threads, this thread
// fires the rest. Returns the first share that failed, if any.
std::optional<Share> FireInShares(Job& job, py::ssize_t first, py::ssize_t rows, py::ssize_t threads) {
    std::vector<Share> shares(threads);
    const py::ssize_t size = (rows - first + threads - 1) / threads;
    for (py::ssize_t t = 0; t < threads; ++t) {
        shares[t].begin = std::min(rows, first + t * size);
        shares[t].end = std::min(rows, shares[t].begin + size);
    }
    std::vector<std::thread> workers;
    std::size_t started = 1;
    try {
        for (; started < shares.size(); ++started) {
            workers.emplace_back(FireShare, std::ref(job), std::ref(shares[started]));
        }
    } catch (const std::system_error&) {
        // No more threads to be had: the shares not started run here.
    }
    FireShare(job, shares[0]);
    for (std::size_t s = started; s < shares.size(); ++s) FireShare(job, shares[s]);
    for (std::thread& worker : workers) worker.join();
    for (const Share& share : shares) {
        if (share.code != KORVID2_OK) return share;
    }
    return std::nullopt;
}

// fire(net, inputs, outputs, max_threads) -> (code, row, threads): fires
// every row of the 2-D `inputs` into the same row of `outputs`. The first
// rows are fired one by one and timed; the rest are split among as many
// threads (up to max_threads) as give each thread a worthwhile share.
// Returns the code and the lowest row that failed, or (0, -1), and the
// number of threads the rest of the rows ran on (0 when there was none).
py::tuple Fire(std::int16_t net, const Rows& inputs, Rows& outputs, int max_threads) {
    if (inputs.ndim() != 2 || outputs.ndim() != 2 || inputs.shape(0) != outputs.shape(0) ||
        inputs.shape(1) > KORVID2_SLOTS || outputs.shape(1) > KORVID2_SLOTS) {
        throw py::value_error("fire: inputs and outputs must be 2-D with the same rows and at most 101 columns");
    }
    const py::ssize_t rows = inputs.shape(0);
    Job job{net, inputs.data(), outputs.mutable_data(), inputs.shape(1), outputs.shape(1)};
    Share result{0, std::min(rows, 1 + kTimedRows)};
    py::ssize_t threads = 0;
    {
        py::gil_scoped_release unlocked;
        const std::chrono::duration<double> per_row = FireTimed(job, result);
        if (result.code == KORVID2_OK && result.end < rows) {
            threads = ThreadsFor(rows - result.end, per_row, max_threads);
            if (const std::optional<Share> failed = FireInShares(job, result.end, rows, threads)) result = *failed;
        }
    }
    return py::make_tuple(result.code, result.code == KORVID2_OK ? -1 : result.failed, threads);
}

}  // namespace

PYBIND11_MODULE(_korvid2, module) {
    module.doc() = "libkorvid2's C interface for the korvid2 package; use korvid2, not this module.";
    module.def("open", &Open, py::arg("name"),
               "OPENNET(name) -> (code, net, inputs, outputs); net is NET_NOT_OPEN unless code is 0.");
    module.def("fire", &Fire, py::arg("net"), py::arg("inputs").noconvert(), py::arg("outputs").noconvert(),
               py::arg("max_threads"),
               "FIRENET on every row of inputs into outputs (float64, C order)\n"
               "-> (code, first failed row or -1, threads used).");
    module.def("close", &Close, py::arg("net"), "CLOSENET(net) -> code.");
    module.def(
        "message", [](std::int16_t code) { return std::string(korvid2_message(code)); }, py::arg("code"),
        "korvid2_message(code): the English text of a result code.");
    module.attr("SLOTS") = KORVID2_SLOTS;
    module.attr("NET_NOT_OPEN") = KORVID2_NET_NOT_OPEN;

    // The result codes, under their names in korvid2.h without KORVID2_
    // (the build writes the table from the header).
    const std::pair<const char*, int> codes[] = {
#include "korvid2_codes.inc"
    };
    py::list names;
    names.append("SLOTS");
    names.append("NET_NOT_OPEN");
    for (const auto& [name, value] : codes) {
        module.attr(name) = value;
        names.append(name);
    }
    // What `from korvid2._korvid2 import *` gives the package: the
    // constants, not the functions.
    module.attr("__all__") = names;
}

