// SPDX-License-Identifier: MIT
// The extension korvid2._korvid2: libkorvid2's native C interface for the
// Python package, and nothing more. It hands back result codes and the
// runtime's texts rather than raising them; the package turns them into
// korvid2.Error. Batches run without the GIL, on threads of their own in
// blocks of rows, while the calling thread watches for signals, so that
// Ctrl-C stops a long batch within a fraction of a second; a batch of one
// block (about 20 ms of rows) runs on the calling thread, since starting a
// thread for it would cost more than a short one takes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <korvid2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

// Work below this much per thread is not worth a thread of its own.
constexpr std::chrono::microseconds kWorkPerThread{200};
// A block of rows takes about this long, so that a stop is seen soon.
constexpr std::chrono::milliseconds kBlockTime{20};
// How often the calling thread looks for signals while the rows run.
constexpr std::chrono::milliseconds kSignalLook{50};
// Rows fired and timed first, to judge the work per row.
constexpr py::ssize_t kTimedRows = 16;
// The most threads `fire` takes.
constexpr int kMostThreads = 1024;

// An open network; shared by every firing in progress, so that closing it
// while one runs frees it only when that one is done.
class Net {
public:
    explicit Net(korvid2_net* net) : net_(net, &korvid2_close) {}

    std::shared_ptr<korvid2_net> Use() const {
        std::lock_guard lock(mutex_);
        return net_;
    }
    void Close() {
        std::shared_ptr<korvid2_net> gone;
        std::lock_guard lock(mutex_);
        gone.swap(net_);
    }
    int Inputs() const { return korvid2_inputs(Use().get()); }
    int Outputs() const { return korvid2_outputs(Use().get()); }
    std::uint32_t Flags() const { return korvid2_flags(Use().get()); }
    std::string Format() const { return korvid2_format(Use().get()); }

    // (neurons, inputs, activation, (a, b), reads_all_earlier, has_steepness, reads, adds) per layer.
    py::list Layers() const {
        const std::shared_ptr<korvid2_net> net = Use();
        py::list layers;
        for (std::int32_t l = 0; l < korvid2_layers(net.get()); ++l) {
            korvid2_layer_info info{};
            if (korvid2_layer(net.get(), l, &info) != KORVID2_OK) break;
            layers.append(py::make_tuple(info.neurons, info.inputs, std::string(info.activation),
                                         py::make_tuple(info.parameters[0], info.parameters[1]),
                                         info.reads_all_earlier != 0, info.has_steepness != 0,
                                         Sources(net.get(), l, KORVID2_SOURCES_READ),
                                         Sources(net.get(), l, KORVID2_SOURCES_ADDED)));
        }
        return layers;
    }

    // The sources the outputs are made of.
    py::tuple OutputSources() const {
        const std::shared_ptr<korvid2_net> net = Use();
        return Sources(net.get(), korvid2_layers(net.get()), KORVID2_SOURCES_READ);
    }

    // korvid2_layer_sources' list as a tuple: -1 the inputs, else a layer.
    static py::tuple Sources(korvid2_net* net, std::int32_t index, std::int32_t list) {
        const std::int32_t count = korvid2_layer_sources(net, index, list, nullptr, 0);
        std::vector<std::int32_t> sources(static_cast<std::size_t>(std::max(count, 0)));
        if (count > 0) korvid2_layer_sources(net, index, list, sources.data(), count);
        py::tuple result(sources.size());
        for (std::size_t k = 0; k < sources.size(); ++k) result[k] = sources[k];
        return result;
    }

    // The names of the inputs (or outputs); None for each unnamed one.
    py::list Names(bool inputs) const {
        const std::shared_ptr<korvid2_net> net = Use();
        py::list names;
        const std::int32_t count = inputs ? korvid2_inputs(net.get()) : korvid2_outputs(net.get());
        for (std::int32_t i = 0; i < count; ++i) {
            const char* name = inputs ? korvid2_input_name(net.get(), i) : korvid2_output_name(net.get(), i);
            names.append(name ? py::object(py::str(name)) : py::object(py::none()));
        }
        return names;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<korvid2_net> net_;
};

py::tuple Open(const py::bytes& name, std::uint32_t flags) {
    const std::string text = name;
    if (text.find('\0') != std::string::npos) {
        return py::make_tuple(int{KORVID2_E_BAD_NAME}, py::none(), "the name holds a NUL character");
    }
    korvid2_net* net = nullptr;
    std::int16_t code = 0;
    std::string error;
    {
        py::gil_scoped_release unlocked;
        code = korvid2_open(text.c_str(), flags, &net);
        if (code != KORVID2_OK) error = korvid2_last_error();
    }
    if (code != KORVID2_OK) return py::make_tuple(code, py::none(), error);
    return py::make_tuple(code, std::make_unique<Net>(net), "");
}

// The arrays of one call, taken apart while the GIL is held.
struct Arrays {
    bool float32 = false;
    const void* in = nullptr;
    void* out = nullptr;
    std::size_t width_in = 0;
    std::size_t width_out = 0;
};

// korvid2_run or korvid2_run_float on rows [first, first + count).
std::int16_t RunRows(korvid2_net* net, const Arrays& a, py::ssize_t first, py::ssize_t count) {
    const auto row = static_cast<std::size_t>(first);
    const auto rows = static_cast<std::size_t>(count);
    if (a.float32) {
        return korvid2_run_float(net, rows, static_cast<const float*>(a.in) + row * a.width_in, a.width_in,
                                 static_cast<float*>(a.out) + row * a.width_out, a.width_out);
    }
    return korvid2_run(net, rows, static_cast<const double*>(a.in) + row * a.width_in, a.width_in,
                       static_cast<double*>(a.out) + row * a.width_out, a.width_out);
}

// One call's rows, and how the threads that fire them have done.
struct Job {
    korvid2_net* net = nullptr;
    Arrays arrays;
    py::ssize_t rows = 0;
    py::ssize_t block = 1;             // rows per block
    std::atomic<py::ssize_t> next{0};  // the first row of the next block to take
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable done;
    std::size_t running = 0;
    // The first failure: its row, code and text.
    py::ssize_t failed_row = std::numeric_limits<py::ssize_t>::max();
    std::int16_t code = KORVID2_OK;
    std::string text;
};

// The runtime's text names the row within the rows it was given; this
// names it within the whole call, and says which row that is.
py::ssize_t FailedRow(std::string& text, py::ssize_t first) {
    const std::string mark = ": row ";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) return first;
    std::size_t digits = 0;
    const py::ssize_t row = first + std::stoll(text.substr(at + mark.size()), &digits);
    text.replace(at + mark.size(), digits, std::to_string(row));
    return row;
}

void Record(Job& job, py::ssize_t row, std::int16_t code, std::string text) {
    std::lock_guard lock(job.mutex);
    if (row < job.failed_row) {
        job.failed_row = row;
        job.code = code;
        job.text = std::move(text);
    }
}

// Takes blocks in turn until the rows are done, a row has failed or the
// job is stopped.
void Worker(Job& job) {
    while (!job.stop.load()) {
        const py::ssize_t first = job.next.fetch_add(job.block);
        if (first >= job.rows) break;
        const py::ssize_t count = std::min(job.block, job.rows - first);
        if (const std::int16_t code = RunRows(job.net, job.arrays, first, count); code != KORVID2_OK) {
            std::string text = korvid2_last_error();
            const py::ssize_t row = FailedRow(text, first);
            Record(job, row, code, std::move(text));
            job.stop = true;
        }
    }
    std::lock_guard lock(job.mutex);
    --job.running;
    job.done.notify_all();
}

// How many threads `rows` more rows deserve when one took `per_row`.
py::ssize_t ThreadsFor(py::ssize_t rows, std::chrono::duration<double> per_row, int max_threads) {
    const double wanted = static_cast<double>(rows) * std::max(per_row.count(), 1e-9) /
                          std::chrono::duration<double>(kWorkPerThread).count();
    const py::ssize_t most = std::min<py::ssize_t>(max_threads, std::max<py::ssize_t>(rows, 1));
    return static_cast<py::ssize_t>(std::clamp(wanted, 1.0, static_cast<double>(most)));
}

void CheckArrays(const Net& net, const py::array& in, const py::array& out, int max_threads) {
    const bool float32 = py::isinstance<py::array_t<float>>(in);
    const bool float64 = py::isinstance<py::array_t<double>>(in);
    if (!(float32 || float64) || (float32 ? !py::isinstance<py::array_t<float>>(out)
                                          : !py::isinstance<py::array_t<double>>(out))) {
        throw py::type_error("fire: inputs and outputs must both be float64 or both float32 arrays");
    }
    const auto c_order = py::array::c_style;
    if (in.ndim() != 2 || out.ndim() != 2 || !(in.flags() & c_order) || !(out.flags() & c_order) ||
        !out.writeable()) {
        throw py::value_error("fire: inputs and outputs must be 2-D C-ordered arrays, outputs writable");
    }
    if (in.shape(0) != out.shape(0) || in.shape(1) != net.Inputs() || out.shape(1) != net.Outputs()) {
        throw py::value_error("fire: the network takes rows of " + std::to_string(net.Inputs()) + " inputs into " +
                              std::to_string(net.Outputs()) + " outputs; got inputs " + std::to_string(in.shape(0)) +
                              " x " + std::to_string(in.shape(1)) + " and outputs " + std::to_string(out.shape(0)) +
                              " x " + std::to_string(out.shape(1)));
    }
    if (max_threads < 1 || max_threads > kMostThreads) {
        throw py::value_error("fire: max_threads must be 1 to " + std::to_string(kMostThreads));
    }
}

// fire(net, inputs, outputs, max_threads) -> (code, row, threads, text):
// fires every row of the 2-D `inputs` into the same row of `outputs`
// (both float64 or both float32). The first rows are fired and timed; the
// rest are split into blocks among as many threads (up to max_threads) as
// give each a worthwhile share, each thread at least one block. With
// max_threads 1 the rows run on one thread in blocks, each block one
// korvid2_run, which shares it among the runtime's worker pool as the
// machine's load allows. Returns the code, the lowest row that
// failed or -1, the number of threads the rest of the rows ran on (0 when
// there was none) and the runtime's text. A signal (Ctrl-C) stops the
// rows and raises its exception (KeyboardInterrupt).
py::tuple Fire(const Net& net, py::array inputs, py::array outputs, int max_threads) {
    CheckArrays(net, inputs, outputs, max_threads);
    const std::shared_ptr<korvid2_net> handle = net.Use();
    if (!handle) return py::make_tuple(int{KORVID2_E_NOT_OPEN}, -1, 0, "the network is closed");
    Job job;
    job.net = handle.get();
    job.arrays = Arrays{py::isinstance<py::array_t<float>>(inputs), inputs.data(), outputs.mutable_data(),
                        static_cast<std::size_t>(inputs.shape(1)), static_cast<std::size_t>(outputs.shape(1))};
    job.rows = inputs.shape(0);
    const py::ssize_t timed = std::min(job.rows, kTimedRows);
    py::ssize_t threads = 0;
    std::chrono::duration<double> took{};
    {
        py::gil_scoped_release unlocked;
        const auto start = std::chrono::steady_clock::now();
        if (const std::int16_t code = RunRows(job.net, job.arrays, 0, timed); code != KORVID2_OK) {
            job.code = code;
            job.text = korvid2_last_error();
            job.failed_row = FailedRow(job.text, 0);
        }
        took = std::chrono::steady_clock::now() - start;
    }
    if (job.code != KORVID2_OK || timed == job.rows) {
        return py::make_tuple(job.code, job.code == KORVID2_OK ? -1 : job.failed_row, 0, job.text);
    }
    const auto per_row = took / static_cast<double>(std::max<py::ssize_t>(timed, 1));
    const py::ssize_t rest = job.rows - timed;
    threads = ThreadsFor(rest, per_row, max_threads);
    // Blocks of kBlockTime, but no larger than a thread's share, so that
    // every thread started has rows to fire.
    const auto by_time = static_cast<py::ssize_t>(std::chrono::duration<double>(kBlockTime) /
                                                  std::max(per_row, std::chrono::duration<double>(1e-9)));
    job.block = std::max<py::ssize_t>(1, std::min(by_time, (rest + threads - 1) / threads));
    job.next = timed;
    if (threads == 1 && job.block >= rest) {
        // One block on one thread: fired here, as soon as a thread of its
        // own would have started; a stop would be seen no later.
        {
            py::gil_scoped_release unlocked;
            job.running = 1;
            Worker(job);
        }
        return py::make_tuple(job.code, job.code == KORVID2_OK ? -1 : job.failed_row, 1, job.text);
    }
    std::vector<std::thread> workers;
    {
        py::gil_scoped_release unlocked;
        job.running = static_cast<std::size_t>(threads);
        for (py::ssize_t t = 0; t < threads; ++t) {
            try {
                workers.emplace_back(Worker, std::ref(job));
            } catch (const std::system_error&) {
                std::lock_guard lock(job.mutex);
                job.running -= static_cast<std::size_t>(threads - t);
                break;
            }
        }
        threads = static_cast<py::ssize_t>(workers.size());
        if (workers.empty()) {  // no thread to be had: the rows run here
            job.running = 1;
            Worker(job);
        }
        for (;;) {
            {
                std::unique_lock lock(job.mutex);
                if (job.done.wait_for(lock, kSignalLook, [&] { return job.running == 0; })) break;
            }
            py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() != 0) {
                job.stop = true;
                py::gil_scoped_release waiting;
                for (std::thread& worker : workers) worker.join();
                workers.clear();
                break;
            }
        }
        for (std::thread& worker : workers) worker.join();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::make_tuple(job.code, job.code == KORVID2_OK ? -1 : job.failed_row, threads, job.text);
}

}  // namespace

PYBIND11_MODULE(_korvid2, module) {
    module.doc() = "libkorvid2's C interface for the korvid2 package; use korvid2, not this module.";
    py::class_<Net>(module, "Net", "An open network (korvid2_net).")
        .def_property_readonly("inputs", &Net::Inputs)
        .def_property_readonly("outputs", &Net::Outputs)
        .def_property_readonly("flags", &Net::Flags)
        .def_property_readonly("format", &Net::Format)
        .def("layers", &Net::Layers,
             "[(neurons, inputs, activation, (a, b), reads_all_earlier, has_steepness, reads, adds), ...]")
        .def("output_sources", &Net::OutputSources, "the sources of the outputs (-1 the inputs, else a layer)")
        .def("input_names", [](const Net& net) { return net.Names(true); })
        .def("output_names", [](const Net& net) { return net.Names(false); })
        .def("close", &Net::Close, "korvid2_close; later calls see a closed network.");
    module.def("open", &Open, py::arg("name"), py::arg("flags"),
               "korvid2_open(name, flags) -> (code, Net or None, text of the failure).");
    module.def("fire", &Fire, py::arg("net"), py::arg("inputs").noconvert(), py::arg("outputs").noconvert(),
               py::arg("max_threads"),
               "korvid2_run (float64) or korvid2_run_float (float32) on every row of inputs into outputs\n"
               "(C order) -> (code, first failed row or -1, threads used, text of the failure).");
    module.def(
        "message", [](std::int16_t code) { return std::string(korvid2_message(code)); }, py::arg("code"),
        "korvid2_message(code): the English text of a result code.");
    module.attr("FLOAT32") = KORVID2_FLOAT32;
    module.attr("MOST_THREADS") = kMostThreads;

    // The result codes, under their names in korvid2.h without KORVID2_
    // (the build writes the table from the header).
    const std::pair<const char*, int> codes[] = {
#include "korvid2_codes.inc"
    };
    py::list names;
    names.append("FLOAT32");
    for (const auto& [name, value] : codes) {
        module.attr(name) = value;
        names.append(name);
    }
    // What `from korvid2._korvid2 import *` gives the package: the
    // constants, not the functions.
    module.attr("__all__") = names;
}
