// SPDX-License-Identifier: MIT
#include "race_jobs.h"

#include <doublefann.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <korvid2.h>

#include "child_process.h"
#include "onnx/onnx.pb.h"
#include "ort_api.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Runs one named benchmark job in the current process. RunRaceJob picks a function from the job
// string; that function opens a network from the stem plus an extension, and the firing jobs
// compare a first, untimed answer with the expected file before Loop measures the same call. The
// open jobs instead wait at WaitForStart and time a single open. Print is reached only when a job
// succeeds, so a failing job reports nothing but its exit code: 1 for an unknown job, 2 or 3 for a
// failed step or wrong answer, 4 for an exception.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Appends to the whole string instead of using replace_extension, which would cut a stem that
// contains a dot at its last dot.
std::filesystem::path With(const std::filesystem::path& stem, const char* extension) {
    return stem.string() + extension;
}

// Reads numbers until the end of the file or the first token that is not a number. A file that
// cannot be opened yields no values either, so it ends in the same exception, which RunRaceJob
// turns into exit code 4.
std::vector<double> Expected(const std::filesystem::path& stem) {
    std::ifstream file(With(stem, ".expected"));
    std::vector<double> values;
    for (double v; file >> v;) values.push_back(v);
    if (values.empty()) throw std::runtime_error("no expected outputs for " + stem.string());
    return values;
}

// Whether `outputs` (of row 0) are the expected ones within `tolerance`,
// relative to the expectation's magnitude (at least 1).
template <class T>
bool Agrees(const std::filesystem::path& stem, const T* outputs, double tolerance) {
    // The file decides how many values are compared, so `outputs` must hold at least that many. In
    // a batch this covers the first row only.
    const std::vector<double> expected = Expected(stem);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // With a tolerance of 1e-3, an expected 200 may be off by 0.2, while an expected 0.01 is
        // divided by 1 and may be off by 0.001. The floor of 1 keeps expectations near zero from
        // demanding an impossible precision.
        const double error = std::abs(static_cast<double>(outputs[i]) - expected[i]) / std::max(1.0, std::abs(expected[i]));
        // Written as a negation so that a NaN output, for which every comparison is false, counts
        // as a mismatch.
        if (!(error <= tolerance)) {
            std::cerr << stem.filename().string() << ": output " << i << " is " << outputs[i] << ", expected "
                      << expected[i] << "\n";
            return false;
        }
    }
    return true;
}

// Rows of inputs, row r holding InputOf(r .. r + count - 1).
template <class T>
std::vector<T> Rows(std::size_t rows, std::size_t count) {
    std::vector<T> values(rows * count);
    for (std::size_t r = 0; r < rows; ++r) {
        // Each row is the one before shifted by one input: with count 3, row 0 is -0.50, -0.49,
        // -0.48 and row 1 is -0.49, -0.48, -0.47. Row 0 has to stay unshifted, because the
        // expected outputs belong to it. InputOf repeats after 100, so row 100 equals row 0.
        for (std::size_t i = 0; i < count; ++i) values[r * count + i] = static_cast<T>(InputOf(i + r));
    }
    return values;
}

int FireOurs(const std::filesystem::path& stem, double seconds) {
    int16_t number = 0, inputs = 0, outputs = 0;
    if (OPENNET(With(stem, ".def").c_str(), &number, &inputs, &outputs) != KORVID2_OK) return 2;
    // Both buffers take KORVID2_SLOTS values whatever counts OPENNET reported; Agrees reads only
    // as many outputs as the expected file lists.
    std::vector<double> in = Rows<double>(1, KORVID2_SLOTS), out(KORVID2_SLOTS);
    bool ok = FIRENET(&number, in.data(), out.data()) == KORVID2_OK && Agrees(stem, out.data(), kDoubleTolerance);
    // The call stands before `&& ok` so that it still runs after an earlier failure; the other
    // order would short-circuit and time an empty loop. One failed call leaves ok false for good.
    const ChildResult r = Loop(seconds, [&] { ok = FIRENET(&number, in.data(), out.data()) == KORVID2_OK && ok; });
    CLOSENET(&number);
    if (!ok) return 3;
    Print(r);
    return 0;
}

#if defined(KORVID2_FLOAT32)
// korvid2_run (double) or korvid2_run_float (float32) over `rows` rows.
template <class T>
int RunOurs(const std::filesystem::path& stem, std::size_t rows, double seconds) {
    // Fixed at compile time from T, so the open flag, the run function and the tolerance cannot
    // disagree about the precision.
    constexpr bool kFloat = std::is_same_v<T, float>;
    korvid2_net* net = nullptr;
    if (korvid2_open(With(stem, ".def").c_str(), kFloat ? KORVID2_FLOAT32 : 0u, &net) != KORVID2_OK) return 2;
    const auto inputs = static_cast<std::size_t>(korvid2_inputs(net));
    const auto outputs = static_cast<std::size_t>(korvid2_outputs(net));
    std::vector<T> in = Rows<T>(rows, inputs), out(rows * outputs);
    auto run = [&] {
        // The branch not taken is discarded for each T, which it must be: the buffers are T
        // pointers and would not convert to the other function's element type.
        if constexpr (kFloat) return korvid2_run_float(net, rows, in.data(), inputs, out.data(), outputs);
        else return korvid2_run(net, rows, in.data(), inputs, out.data(), outputs);
    };
    // This first run is outside the measurement and fills `out` for the check. Later runs are
    // checked for their return code only.
    bool ok = run() == KORVID2_OK && Agrees(stem, out.data(), kFloat ? kFloatTolerance : kDoubleTolerance);
    const ChildResult r = Loop(seconds, [&] { ok = run() == KORVID2_OK && ok; });
    korvid2_close(net);
    if (!ok) return 3;
    Print(r);
    return 0;
}
#endif

int OpenOursOnnx(const std::filesystem::path& stem, bool f32) {
    const std::filesystem::path file = With(stem, f32 ? ".f32.onnx" : ".onnx");
    if (!WaitForStart()) return 2;
    // Memory tracking starts after the start signal and stops before the test buffers are
    // allocated and the network fires, so the peak belongs to OPENNET.
    PeakMemory memory;
    int16_t number = 0, inputs = 0, outputs = 0;
    const Clock::time_point start = Clock::now();
    const int16_t code = OPENNET(file.c_str(), &number, &inputs, &outputs);
    const double wall = Since(start);
    const double peak = memory.Stop();
    if (code != KORVID2_OK) return 3;
    std::vector<double> in = Rows<double>(1, KORVID2_SLOTS), out(KORVID2_SLOTS);
    const bool ok = FIRENET(&number, in.data(), out.data()) == KORVID2_OK &&
                    Agrees(stem, out.data(), f32 ? kFloatTolerance : kDoubleTolerance);
    CLOSENET(&number);
    if (!ok) return 3;
    // CPU time is not measured in this job, so 0 is sent in its place, and the peak travels as the
    // extra figure.
    Print({1, wall, 0, {peak}});
    return 0;
}

// The first open of this process, timed alone: what a program pays once.
int FirstOpenOurs(const std::filesystem::path& stem) {
    // The path is built before the wait so that its allocation stays out of the timed open.
    const std::string file = With(stem, ".def").string();
    if (!WaitForStart()) return 2;
    int16_t number = 0, inputs = 0, outputs = 0;
    // The CPU readings enclose the wall clock readings. Anything added between them is charged to
    // the open, and closing the network stays outside both.
    const double cpu = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    const int16_t code = OPENNET(file.c_str(), &number, &inputs, &outputs);
    const double wall = Since(start);
    const double cpu_used = ProcessCpuSeconds() - cpu;
    if (code != KORVID2_OK) return 3;
    CLOSENET(&number);
    Print({1, wall, cpu_used, {}});
    return 0;
}

// Takes its readings in the same order as FirstOpenOurs, so that the two first-open figures can be
// compared. Keep the two in step.
int FirstOpenFann(const std::filesystem::path& stem) {
    const std::string file = With(stem, ".net").string();
    if (!WaitForStart()) return 2;
    const double cpu = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    fann* ann = fann_create_from_file(file.c_str());
    const double wall = Since(start);
    const double cpu_used = ProcessCpuSeconds() - cpu;
    if (ann == nullptr) return 3;
    fann_destroy(ann);
    Print({1, wall, cpu_used, {}});
    return 0;
}

int FannRows(const std::filesystem::path& stem, std::size_t rows, double seconds) {
    fann* ann = fann_create_from_file(With(stem, ".net").c_str());
    if (ann == nullptr) return 2;
    const std::size_t inputs = fann_get_num_input(ann);
    const std::size_t outputs = fann_get_num_output(ann);
    std::vector<double> in = Rows<double>(rows, inputs), out(rows * outputs);
    auto run = [&] {
        // fann_run takes one sample, so a batch is this loop and its cost includes copying each
        // row's outputs.
        for (std::size_t r = 0; r < rows; ++r) {
            const double* y = fann_run(ann, in.data() + r * inputs);
            // fann_run returns a pointer to the network's own output array, which the next call
            // overwrites, so each row is copied out at once.
            std::copy(y, y + outputs, out.data() + r * outputs);
        }
    };
    // Fills `out` for the check before the timing starts. The verdict is kept until the network
    // has been destroyed.
    run();
    const bool ok = Agrees(stem, out.data(), kDoubleTolerance);
    const ChildResult r = Loop(seconds, run);
    fann_destroy(ann);
    if (!ok) return 3;
    Print(r);
    return 0;
}

// The parsed form of an ort- job name, made by ParseOrtJob and read by RunOrt.
struct OrtJob {
    std::string what;       // fire, batch, open
    bool f32 = false;
    int threads = 0;
};

// T must be float exactly when job.f32 is set: the byte sizes come from T, but the model file,
// element type and tolerance come from job.f32. RunRaceJob chooses the instantiation accordingly.
template <class T>
int RunOrt(const std::filesystem::path& stem, const OrtJob& job, double seconds) {
    const ort::Api& api = ort::Api::Load(ort::DefaultLibrary());
    ort::Env* env = api.CreateEnv();
    const std::filesystem::path model = With(stem, job.f32 ? ".f32.onnx" : ".onnx");
    if (job.what == "open") {
        // The library is loaded and the environment created before the wait, so only CreateSession
        // is timed. This job does not check any answer.
        if (!WaitForStart()) return 2;
        PeakMemory memory;
        const Clock::time_point start = Clock::now();
        ort::Session* session = api.CreateSession(env, model, job.threads);
        const double wall = Since(start);
        const double peak = memory.Stop();
        api.Release(session);
        Print({1, wall, 0, {peak}});
        return 0;
    }
    ort::Session* session = api.CreateSession(env, model, job.threads);
    const std::vector<double> expected = Expected(stem);
    // The label has to begin with the input width, since stoul stops at the first character that
    // is not a digit. A stem without a leading number throws and ends as exit code 4.
    const std::size_t inputs = static_cast<std::size_t>(std::stoul(stem.filename().string()));  // "101-..." -> 101
    const std::size_t outputs = expected.size();
    const std::size_t rows = job.what == "batch" ? kBatchRows : 1;
    std::vector<T> in = Rows<T>(rows, inputs), out(rows * outputs);
    const ort::Element type = job.f32 ? ort::Element::Float : ort::Element::Double;
    // The tensors work directly on `in` and `out`, as the check below reads the result from `out`.
    // The vectors must therefore outlive them and must not be resized.
    ort::Value* input = api.Tensor(in.data(), in.size() * sizeof(T), {std::int64_t(rows), std::int64_t(inputs)}, type);
    ort::Value* output =
        api.Tensor(out.data(), out.size() * sizeof(T), {std::int64_t(rows), std::int64_t(outputs)}, type);
    api.Run(session, input, output);
    if (!Agrees(stem, out.data(), job.f32 ? kFloatTolerance : kDoubleTolerance)) return 3;
    const ChildResult r = Loop(seconds, [&] { api.Run(session, input, output); });
    api.Release(input);
    api.Release(output);
    api.Release(session);
    api.Release(env);
    Print(r);
    return 0;
}

int RunOrtIdentity(const std::filesystem::path& stem, int threads, double seconds) {
    const ort::Api& api = ort::Api::Load(ort::DefaultLibrary());
    ort::Env* env = api.CreateEnv();
    ort::Session* session = api.CreateSession(env, With(stem, ".identity.onnx"), threads);
    std::vector<double> in = Rows<double>(1, 10), out(10);
    ort::Value* input = api.Tensor(in.data(), in.size() * sizeof(double), {1, 10}, ort::Element::Double);
    ort::Value* output = api.Tensor(out.data(), out.size() * sizeof(double), {1, 10}, ort::Element::Double);
    api.Run(session, input, output);
    // An exact comparison is right here because the model only copies. `out` starts as zeros and
    // the first input is -0.5, so a run that wrote nothing would not pass.
    if (out != in) return 3;
    const ChildResult r = Loop(seconds, [&] { api.Run(session, input, output); });
    api.Release(input);
    api.Release(output);
    api.Release(session);
    api.Release(env);
    Print(r);
    return 0;
}

// "ort-fire-f32-1" -> {fire, true, 1}
OrtJob ParseOrtJob(const std::string& job) {
    OrtJob parsed;
    // In "ort-fire-f32-1" the dash after the kind is at a = 8 and the next at b = 12, which gives
    // substr(4, 4) = "fire", substr(9, 3) = "f32" and substr(13) = "1".
    const std::size_t a = job.find('-', 4);
    const std::size_t b = job.find('-', a + 1);
    parsed.what = job.substr(4, a - 4);
    // A precision other than "f32" is taken as double without complaint.
    parsed.f32 = job.substr(a + 1, b - a - 1) == "f32";
    parsed.threads = std::stoi(job.substr(b + 1));
    return parsed;
}

}  // namespace

int RunRaceJob(const std::string& job, const std::filesystem::path& stem, double seconds) {
    try {
        if (job == "ours-fire-f64") return FireOurs(stem, seconds);
#if defined(KORVID2_FLOAT32)
        // Without KORVID2_FLOAT32 these three names are not recognised and end at the unknown job
        // message with exit code 1.
        if (job == "ours-fire-f32") return RunOurs<float>(stem, 1, seconds);
        if (job == "ours-batch-f64") return RunOurs<double>(stem, kBatchRows, seconds);
        if (job == "ours-batch-f32") return RunOurs<float>(stem, kBatchRows, seconds);
#endif
        if (job == "ours-open-onnx-f64") return OpenOursOnnx(stem, false);
        if (job == "ours-open-onnx-f32") return OpenOursOnnx(stem, true);
        if (job == "ours-first-open") return FirstOpenOurs(stem);
        if (job == "fann-fire") return FannRows(stem, 1, seconds);
        if (job == "fann-batch") return FannRows(stem, kBatchRows, seconds);
        if (job == "fann-first-open") return FirstOpenFann(stem);
        // Has to come before the general "ort-" test, which would match these names too. 13 is the
        // length of "ort-identity-", so the rest is the thread count.
        if (job.rfind("ort-identity-", 0) == 0) return RunOrtIdentity(stem, std::stoi(job.substr(13)), seconds);
        if (job.rfind("ort-", 0) == 0) {
            const OrtJob parsed = ParseOrtJob(job);
            return parsed.f32 ? RunOrt<float>(stem, parsed, seconds) : RunOrt<double>(stem, parsed, seconds);
        }
    } catch (const std::exception& error) {
        std::cerr << "race_bench " << job << ": " << error.what() << "\n";
        return 4;
    }
    std::cerr << "race_bench: unknown job " << job << "\n";
    return 1;
}

void WriteIdentityModel(const std::filesystem::path& path) {
    onnx::ModelProto model;
    model.set_ir_version(8);
    // No domain is set, which in ONNX means the default operator set, the one that defines
    // Identity.
    model.add_opset_import()->set_version(17);
    onnx::GraphProto* graph = model.mutable_graph();
    graph->set_name("identity");
    onnx::NodeProto* node = graph->add_node();
    node->set_op_type("Identity");
    node->add_input("input");
    node->add_output("output");
    // ONNX connects values by name, so these two names must equal the node's input and output
    // above. Both get the same type and the shape [1, 10] that RunOrtIdentity passes.
    for (auto [value, name] : {std::pair{graph->add_input(), "input"}, std::pair{graph->add_output(), "output"}}) {
        value->set_name(name);
        onnx::TypeProto_Tensor* tensor = value->mutable_type()->mutable_tensor_type();
        tensor->set_elem_type(onnx::TensorProto_DataType_DOUBLE);
        tensor->mutable_shape()->add_dim()->set_dim_value(1);
        tensor->mutable_shape()->add_dim()->set_dim_value(10);
    }
    std::ofstream out(path, std::ios::binary);
    // A file that could not be opened leaves the stream in a failed state, so that case is
    // reported here as well.
    if (!model.SerializeToOstream(&out)) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace bench
