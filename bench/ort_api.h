// SPDX-License-Identifier: MIT
// ONNX Runtime's C API, as much of it as the benchmarks call, over the
// library of the npm package onnxruntime-node (scripts/onnxruntime.sh puts
// it under build/onnxruntime). The package ships no C headers, so the few
// types and calls used are declared here from the C API's documentation:
// OrtGetApiBase() gives a table of function pointers (OrtApi) whose order
// is fixed, each release only adding at its end; the positions below are
// those of the calls made. The library is opened with dlopen, so the
// benchmarks build without it.
//
// Before any use, Load() checks that the positions hold what they should:
// a status made by CreateStatus gives back its code and message, a CPU
// memory description is named "Cpu", a tensor made over a buffer is a
// tensor and gives back that buffer, and a session has one input and one
// output. A mistaken position fails there, not in a measurement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench::ort {

struct Env;
struct Session;
struct SessionOptions;
struct Value;
struct MemoryInfo;
struct Status;

// Element types of tensors (ONNXTensorElementDataType).
enum class Element : int { Float = 1, Double = 11 };

class Api {
public:
    // Opens `library` (libonnxruntime.so.1) and checks the table; throws
    // std::runtime_error with what went wrong.
    static const Api& Load(const std::filesystem::path& library);

    Env* CreateEnv() const;
    // `threads` 0 is the library's default (its intra-op pool of one
    // thread per core, which spins between calls); 1 runs on the caller.
    Session* CreateSession(Env* env, const std::filesystem::path& model, int threads) const;
    // A tensor of `shape` over `data` (not copied; it must outlive the value).
    Value* Tensor(void* data, std::size_t bytes, const std::vector<std::int64_t>& shape, Element type) const;
    // One run with one input and one output, both given (the output
    // written in place); throws on failure.
    void Run(Session* session, Value* input, Value* output) const;

    void Release(Env* env) const;
    void Release(Session* session) const;
    void Release(Value* value) const;
    std::string Version() const { return version_; }

private:
    Api() = default;
    void Check(Status* status, const char* what) const;
    template <class F>
    F At(std::size_t slot) const {
        return reinterpret_cast<F>(table_[slot]);
    }

    void* const* table_ = nullptr;
    MemoryInfo* cpu_ = nullptr;
    std::string version_;
};

// The library scripts/onnxruntime.sh installs, from the source tree's build/.
std::filesystem::path DefaultLibrary();

}  // namespace bench::ort
