// SPDX-License-Identifier: MIT
// A short file cannot make the reader allocate for the sizes it merely
// claims, and running out of memory anywhere in a read or a firing is a
// result, not a crash: allocations are watched, and made to fail, through
// a replaced global operator new. The same watch keeps the bytes held at
// once, to bound what reading a model holds beside the model.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "korvid2/limits.h"
#include "korvid2/onnx_writer.h"
#include "korvid2/reader.h"
#include "support/test_support.h"

namespace {
std::atomic<std::size_t> largest_allocation{0};
// While `limited`, allocations beyond the first `allowed` ones fail.
std::atomic<bool> limited{false};
std::atomic<long> allowed{0};
// Bytes held through operator new, and the most held at once since reset.
std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> peak_held_bytes{0};

void RaiseTo(std::atomic<std::size_t>& most, std::size_t value) {
    std::size_t seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}
}  // namespace

void* operator new(std::size_t size) {
    RaiseTo(largest_allocation, size);
    if (limited.load() && allowed.fetch_sub(1) <= 0) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        RaiseTo(peak_held_bytes, held_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p));
        return p;
    }
    throw std::bad_alloc();
}
// GCC, inlining these into a caller, pairs that caller's new with free()
// and warns; the new it sees is the one above, which takes the memory from
// malloc().
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    if (p != nullptr) held_bytes.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
// The nothrow forms too, so that every new is paired with a delete of this
// file (the worker pool is made with new (std::nothrow) and deleted with
// delete; under AddressSanitizer a mix of its new and this free aborts).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

namespace korvid2 {
namespace {

TEST(Allocation, ClaimedSizesAreNotAllocatedForAShortFile) {
    struct Case {
        const char* text;
        std::int16_t code;
    };
    for (const Case& c : {
             // 101 x 16384 weights claimed, three given.
             Case{"KORVID2-DEF 1\ninputs 101\nlayer 16384 relu\n weights 1 2 3\n biases 0\nend\n", KORVID2_E_TOO_FEW_VALUES},
             // Within the caps in all, but far beyond what the text holds.
             Case{"KORVID2-DEF 1\ninputs 1\nlayer 4096 relu\n weights", KORVID2_E_TOO_FEW_VALUES},
             // Beyond the caps: refused before anything is allocated.
             Case{"KORVID2-DEF 1\ninputs 101\nlayer 65537 relu\n", KORVID2_E_TOO_BIG},
         }) {
        largest_allocation = 0;
        const ReadResult read = ReadNetwork(c.text);
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.Error().code, c.code);
        EXPECT_LT(largest_allocation.load(), std::size_t{4096}) << c.text;
    }
}

TEST(Allocation, AWholeLayerIsAllocatedWhenItsNumbersAreThere) {
    std::string text = "KORVID2-DEF 1\ninputs 100\nlayer 100 linear\n weights";
    for (int i = 0; i < 100 * 100; ++i) text += " 1";
    text += "\n biases";
    for (int i = 0; i < 100; ++i) text += " 0";
    text += "\nend\n";
    largest_allocation = 0;
    const ReadResult read = ReadNetwork(text);
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    EXPECT_GE(largest_allocation.load(), 100 * 100 * sizeof(double));  // the watch does see the reader
}

TEST(Allocation, AFileOfAnotherKindIsRefusedFromItsFirstBytes) {
    const test::TempDir dir;
    // A large file (sparse, so it costs no disk) that is plainly not a network.
    const std::filesystem::path movie = dir.Write("movie.def", "RIFF\x10\0\0\0AVI LIST");
    ASSERT_EQ(::truncate(movie.c_str(), off_t{256} << 20), 0);
    largest_allocation = 0;
    const ReadResult read = ReadNetworkFile(movie);
    ASSERT_FALSE(read.Ok());
    EXPECT_EQ(read.Error().code, KORVID2_E_BAD_MAGIC);
    EXPECT_LT(largest_allocation.load(), std::size_t{4096});
}

// Hostile files of several gigabytes (sparse, so they cost no disk): a
// valid start and then one endless word of NUL bytes (what a crash may
// leave), or a size beyond a reader's cap. Each is refused as soon as the
// word is too long for any network, or from its size before any read,
// holding and reading a few megabytes at most.
TEST(Allocation, AHostileFileIsRefusedHoldingAndReadingLittle) {
    const std::string fann = test::ReadWholeFile(std::filesystem::path(KORVID2_TEST_SOURCE_DIR) /
                                                 "runtime/drive_c/temp/tvantor/netfile10.net");
    const std::string fann_key = "connections (connected_to_neuron, weight)=";
    ASSERT_NE(fann.find(fann_key), std::string::npos);
    const std::string fann_head = fann.substr(0, fann.find(fann_key) + fann_key.size());
    constexpr std::size_t kGiB = std::size_t{1} << 30;
    const struct {
        const char* name;
        std::string start;
        std::size_t size;
        std::int16_t code;
    } cases[] = {
        {"a .def head, then zeros", "KORVID2-DEF 1\ninputs 2\n", 3 * kGiB, KORVID2_E_TOO_BIG},
        {"zeros among the input names", "KORVID2-DEF 1\ninputs 2\ninput_names a ", 3 * kGiB, KORVID2_E_TOO_BIG},
        {"zeros among the weights", "KORVID2-DEF 1\ninputs 2\nlayer 2 relu\nweights 1 2 ", 3 * kGiB,
         KORVID2_E_TOO_BIG},
        {"a FANN head, then zeros", "FANN_FLO_2.1\nnum_layers=", 3 * kGiB, KORVID2_E_BAD_COUNT},
        {"a FANN number of 5000 digits", "FANN_FLO_2.1\nnum_layers=" + std::string(5000, '1'), 3 * kGiB,
         KORVID2_E_TOO_BIG},
        {"zeros where FANN's connections start", fann_head, 3 * kGiB, KORVID2_E_SYNTAX},
        {"a .def beyond the size cap", "KORVID2-DEF 1\n", kMaxFileSize + 1, KORVID2_E_TOO_BIG},
        {"an ONNX model beyond 2 GiB", std::string("\x08\x07\x12\x04test", 8), kOnnxMaxFileSize + 1,
         KORVID2_E_TOO_BIG},
    };
    const test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = dir.Write("hostile", c.start);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        const std::size_t held_before = held_bytes.load();
        peak_held_bytes = held_before;
        const ReadResult read = ReadNetworkFile(path);
        const std::size_t peak = peak_held_bytes.load() - held_before;
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.Error().code, c.code) << read.Error().message;
        EXPECT_LT(peak, std::size_t{12} << 20);
        // Read-ahead may bring in a few megabytes more than was read.
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        EXPECT_LT(test::CachedPages(path, c.size) * page, std::size_t{32} << 20);
        std::filesystem::remove(path);
    }
}

// An ONNX file is read into the network without the file's bytes or
// protobuf's copy of its tensors beside it: what a read holds at most,
// above what was held before, is the network's weights and a little more
// (a 1 MiB allowance for the model's smaller parts and the buffers of the
// read), whether the file's values are doubles or floats, from a file or
// from memory.
TEST(Allocation, ReadingAnOnnxModelHoldsLittleBeyondTheNetwork) {
    // 101-1024-512-1: 5 MB of weights and biases.
    Network network;
    network.inputs = 101;
    std::size_t inputs = network.inputs;
    for (const std::size_t size : {1024, 512, 1}) {
        Layer layer;
        layer.size = size;
        layer.inputs = inputs;
        layer.activation = size > 1 ? Activation::Tanh : Activation::Linear;
        for (std::size_t i = 0; i < size * inputs; ++i) layer.weights.push_back(double(i % 997) / 1024.0 - 0.5);  // exact as floats
        layer.biases.assign(size, 0.25);
        network.layers.push_back(std::move(layer));
        inputs = size;
    }
    const double weights_bytes = double(network.ParameterCount() * sizeof(double));
    const test::TempDir dir;
    for (const OnnxPrecision precision : {OnnxPrecision::Double, OnnxPrecision::Float}) {
        std::string bytes;
        const std::optional<WriteError> written = WriteOnnx(network, precision, bytes);
        ASSERT_FALSE(written.has_value()) << written->message;
        const std::filesystem::path path = dir.Write("wide.onnx", bytes);
        for (const bool from_file : {true, false}) {
            const std::size_t before = held_bytes.load();
            peak_held_bytes = before;
            const ReadResult read = from_file ? ReadNetworkFile(path) : ReadNetwork(bytes);
            const double peak = double(peak_held_bytes.load() - before);
            ASSERT_TRUE(read.Ok()) << read.Error().message;
            EXPECT_EQ(read.Value().layers[1].weights[1234], network.layers[1].weights[1234]);
            EXPECT_LE(peak, 1.05 * weights_bytes + double(1 << 20))
                << (from_file ? "file, " : "memory, ") << (precision == OnnxPrecision::Double ? "DOUBLE" : "FLOAT")
                << ": " << peak / weights_bytes << " times the weights";
        }
    }
}

// A definition text with a first layer of `rows` x `cols` weights, large
// enough that reading it, or firing it, shares the work among threads,
// and one output that sums that layer.
std::string LargeLayerText(std::size_t cols, std::size_t rows) {
    std::string text = "KORVID2-DEF 1\ninputs " + std::to_string(cols) + "\nlayer " + std::to_string(rows) +
                       " linear\n weights\n";
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) text += j % 2 ? " 0.5" : " -1";
        text += '\n';
    }
    text += " biases";
    for (std::size_t i = 0; i < rows; ++i) text += " 1";
    text += "\nlayer 1 linear\n weights";
    for (std::size_t i = 0; i < rows; ++i) text += " 1";
    return text + "\n biases 0\nend\n";
}

// Runs `job` with allocations failing from the n-th on, for n = 0, 1, ...
// until it gets through; until then its every result must be running out
// of memory. `job` returns a result code and must not throw.
template <class Job>
void FailEachAllocationInTurn(Job job) {
    for (long n = 0;; ++n) {
        allowed = n;
        limited = true;
        const std::int16_t code = job();
        limited = false;
        if (code == KORVID2_OK) return;
        ASSERT_EQ(code, KORVID2_E_NO_MEMORY) << "when allocation " << n << " failed";
        ASSERT_LT(n, 10000) << "the job never got through";
    }
}

TEST(Allocation, RunningOutOfMemoryWhileWorkIsSharedOutIsReported) {
    const std::string text = LargeLayerText(101, 6000);  // 606000 weights in the first layer
    FailEachAllocationInTurn([&] {
        const ReadResult read = ReadNetwork(text);
        return read.Ok() ? std::int16_t{KORVID2_OK} : read.Error().code;
    });
    const ReadResult read = ReadNetwork(text);
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    std::vector<double> in(KORVID2_SLOTS, 1.0), out(KORVID2_SLOTS, 0.0);
    FailEachAllocationInTurn([&]() -> std::int16_t {
        try {
            return Fire(read.Value(), in, out) ? KORVID2_OK : KORVID2_E_INTERNAL;
        } catch (const std::bad_alloc&) {
            return KORVID2_E_NO_MEMORY;
        }
    });
    // Each first-layer neuron: its bias 1, 51 weights of -1 and 50 of 0.5.
    EXPECT_EQ(out[0], 6000 * (1.0 - 51 + 0.5 * 50));
}

}  // namespace
}  // namespace korvid2
