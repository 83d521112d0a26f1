// SPDX-License-Identifier: MIT
// Opening ONNX files beside the time it takes just to read their bytes, on
// the two shapes of network_bench (10-20-1 and 101-2048-2048-101), each
// written by the runtime's ONNX writer in DOUBLE and in FLOAT; and the
// parts of an open: the wire-format walk alone, the parse from memory.
//
//   onnx_bench [benchmark options]
//   onnx_bench --hostile     a 40 MB file of empty nodes: the time OPENNET
//                            takes to refuse it and the process's peak
//                            memory then; after that, what protobuf alone
//                            takes to parse the same bytes
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <list>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>

#include "korvid2.h"
#include "korvid2/onnx_writer.h"
#include "korvid2/reader.h"
#include "onnx/onnx.pb.h"
#include "formats/onnx/onnx_wire_scan.h"
#include "stopwatch.h"
#include "temp_dir.h"

namespace {

struct OnnxCase {
    std::string label;
    std::filesystem::path file;
    std::size_t bytes = 0;
    bool large = false;
};

korvid2::Network MakeNetwork(std::span<const std::size_t> shape, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-0.1, 0.1);
    korvid2::Network net;
    net.inputs = shape[0];
    for (std::size_t l = 1; l < shape.size(); ++l) {
        korvid2::Layer layer;
        layer.size = shape[l];
        layer.inputs = shape[l - 1];
        layer.activation = l + 1 < shape.size() ? korvid2::Activation::Tanh : korvid2::Activation::Linear;
        layer.weights.resize(layer.size * layer.inputs);
        for (double& w : layer.weights) w = u(rng);
        layer.biases.resize(layer.size);
        for (double& b : layer.biases) b = u(rng);
        net.layers.push_back(std::move(layer));
    }
    return net;
}

std::string ReadBytes(const std::filesystem::path& file) {
    std::string bytes(std::filesystem::file_size(file), '\0');
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (fd >= 0) ::close(fd);
    bytes.resize(done);
    return bytes;
}

void ReadOnly(benchmark::State& state, const OnnxCase& c) {
    for (auto _ : state) {
        std::string bytes = ReadBytes(c.file);
        benchmark::DoNotOptimize(bytes.data());
        if (bytes.size() != c.bytes) state.SkipWithError("short read");
    }
}

void OpenOnly(benchmark::State& state, const OnnxCase& c) {
    for (auto _ : state) {
        std::int16_t number = KORVID2_NET_NOT_OPEN, inputs = 0, outputs = 0;
        const bench::Clock::time_point start = bench::Clock::now();
        const std::int16_t code = OPENNET(c.file.c_str(), &number, &inputs, &outputs);
        state.SetIterationTime(bench::SecondsSince(start));
        if (code != KORVID2_OK) {
            state.SkipWithError(korvid2_message(code));
            return;
        }
        CLOSENET(&number);
    }
}

void ScanOnly(benchmark::State& state, const OnnxCase& c) {
    const std::string bytes = ReadBytes(c.file);
    for (auto _ : state) {
        korvid2::detail::OnnxWireScan scan;
        if (korvid2::detail::ScanOnnxWire(bytes, scan)) state.SkipWithError("the walk refused the file");
        benchmark::DoNotOptimize(scan.memory_estimate);
    }
}

void ReadFromMemory(benchmark::State& state, const OnnxCase& c) {
    const std::string bytes = ReadBytes(c.file);
    for (auto _ : state) {
        const korvid2::ReadResult read = korvid2::ReadNetwork(bytes);
        if (!read.Ok()) state.SkipWithError(read.Error().message.c_str());
        benchmark::DoNotOptimize(&read);
    }
}

OnnxCase WriteCase(const korvid2::Network& net, const std::string& shape, korvid2::OnnxPrecision precision,
                   const bench::TempDir& dir) {
    OnnxCase c;
    c.label = shape + (precision == korvid2::OnnxPrecision::Double ? "/double" : "/float");
    c.file = dir.Path() / (shape + (precision == korvid2::OnnxPrecision::Double ? "_double" : "_float") + ".onnx");
    std::string bytes;
    if (auto error = korvid2::WriteOnnx(net, precision, bytes)) throw std::runtime_error(error->message);
    std::ofstream(c.file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    c.bytes = bytes.size();
    c.large = net.ParameterCount() > 1'000'000;
    std::cerr << "network " << c.label << ": " << net.ParameterCount() << " weights and biases, " << c.bytes
              << " bytes\n";
    return c;
}

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The peak resident memory of this process image (VmHWM), in KiB.
long HighWaterKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

// Run in a process of its own by --hostile: opens the file and says what
// that took.
int OpenAndReport(const char* path) {
    const long before = HighWaterKilobytes();
    std::int16_t number = KORVID2_NET_NOT_OPEN, inputs = 0, outputs = 0;
    const bench::Clock::time_point start = bench::Clock::now();
    const std::int16_t code = OPENNET(path, &number, &inputs, &outputs);
    const double seconds = bench::SecondsSince(start);
    std::cout << "OPENNET: code " << code << " (" << korvid2_message(code) << ") in " << seconds * 1e3
              << " ms; the process's peak memory " << before / 1024 << " MiB before, " << HighWaterKilobytes() / 1024
              << " MiB after" << std::endl;
    return code == KORVID2_E_TOO_BIG ? 0 : 1;
}

// 40 MB of graph nodes, each an empty message: two bytes on the wire.
int Hostile(const char* self) {
    const bench::TempDir dir;
    const std::size_t nodes = 20'000'000;
    std::string graph;
    graph.reserve(2 * nodes);
    for (std::size_t i = 0; i < nodes; ++i) graph += std::string("\x0a\x00", 2);
    std::string file = std::string("\x08\x07\x3a", 3);
    for (std::size_t n = graph.size(); ; n >>= 7) {  // the graph's length as a varint
        file += static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80) break;
    }
    file += graph;
    graph = std::string();
    const std::filesystem::path path = dir.Path() / "empty_nodes.onnx";
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    file = std::string();
    // In a fresh process, so that its peak memory is that of the open
    // alone and not of making the file.
    std::cout << "file of " << nodes << " empty nodes, " << std::filesystem::file_size(path) << " bytes" << std::endl;
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(self, self, "--open", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 1;
    ::waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    // The same bytes handed to protobuf without the walk, for comparison.
    const std::string bytes = ReadBytes(path);
    const bench::Clock::time_point parse_start = bench::Clock::now();
    onnx::ModelProto model;
    const bool parsed = model.ParseFromString(bytes);
    const double parse_seconds = bench::SecondsSince(parse_start);
    std::cout << "protobuf alone: " << (parsed ? "parsed" : "refused") << " " << model.graph().node_size()
              << " nodes in " << parse_seconds * 1e3 << " ms; peak memory " << PeakKilobytes() / 1024 << " MiB\n";
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Every open reads its file: the runtime's cache of unchanged files
    // would otherwise answer all opens after the first.
    ::setenv("KORVID2_CACHE_MB", "0", 1);
    if (argc == 2 && std::string(argv[1]) == "--hostile") return Hostile("/proc/self/exe");
    if (argc == 3 && std::string(argv[1]) == "--open") return OpenAndReport(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        const bench::TempDir dir;
        constexpr std::array<std::size_t, 3> kSmall{10, 20, 1};
        constexpr std::array<std::size_t, 4> kLarge{101, 2048, 2048, 101};
        std::list<OnnxCase> cases;
        for (const auto& [shape, name, seed] : {std::tuple{std::span<const std::size_t>(kSmall), "10-20-1", 1u},
                                                std::tuple{std::span<const std::size_t>(kLarge), "101-2048-2048-101", 2u}}) {
            const korvid2::Network net = MakeNetwork(shape, seed);
            for (const auto precision : {korvid2::OnnxPrecision::Double, korvid2::OnnxPrecision::Float}) {
                cases.push_back(WriteCase(net, name, precision, dir));
            }
        }
        for (const OnnxCase& c : cases) {
            const OnnxCase* shared = &c;
            const auto unit = c.large ? benchmark::kMillisecond : benchmark::kMicrosecond;
            auto add = [&](const char* what, void (*body)(benchmark::State&, const OnnxCase&)) {
                return benchmark::RegisterBenchmark((std::string(what) + "/" + c.label).c_str(),
                                                    [shared, body](benchmark::State& s) { body(s, *shared); })
                    ->Unit(unit);
            };
            add("read_bytes", ReadOnly);
            add("open", OpenOnly)->UseManualTime();
            add("wire_walk", ScanOnly);
            add("read_from_memory", ReadFromMemory);
        }
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::cerr << "onnx_bench: " << error.what() << "\n";
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
