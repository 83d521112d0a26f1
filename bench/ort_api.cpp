// SPDX-License-Identifier: MIT
#include "ort_api.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace bench::ort {
namespace {

// The table's version asked for: the oldest whose table holds every call
// below (all are from its first releases); a newer library serves it.
constexpr std::uint32_t kApiVersion = 16;

// Positions in OrtApi of the calls made here.
enum Slot : std::size_t {
    // Each position pairs with one of the function types below. The table is an array of untyped
    // pointers, so a wrong number or a mismatched type still compiles and calls some other
    // function through the wrong signature.
    kCreateStatus = 0,
    kGetErrorCode = 1,
    kGetErrorMessage = 2,
    kCreateEnv = 3,
    kCreateSession = 7,
    kRun = 9,
    kCreateSessionOptions = 10,
    kSetIntraOpNumThreads = 24,
    kSessionGetInputCount = 30,
    kSessionGetOutputCount = 31,
    kCreateTensorWithDataAsOrtValue = 49,
    kIsTensor = 50,
    kGetTensorMutableData = 51,
    kCreateCpuMemoryInfo = 69,
    kMemoryInfoGetName = 71,
    kReleaseEnv = 92,
    kReleaseStatus = 93,
    kReleaseSession = 95,
    kReleaseValue = 96,
    kReleaseSessionOptions = 100,
};

// OrtApiBase: the two calls OrtGetApiBase's result holds.
struct ApiBase {
    // The table comes back as a bare array of pointers, which is what lets At() index it by Slot.
    // A null result means the library does not serve that version.
    void* const* (*get_api)(std::uint32_t version);
    const char* (*get_version_string)();
};

constexpr int kLoggingWarning = 2;     // ORT_LOGGING_LEVEL_WARNING
constexpr int kArenaAllocator = 1;     // OrtArenaAllocator
constexpr int kMemTypeDefault = 0;     // OrtMemTypeDefault
constexpr int kInvalidArgument = 2;    // ORT_INVALID_ARGUMENT

using CreateStatusFn = Status* (*)(int code, const char* message);
using GetErrorCodeFn = int (*)(const Status*);
using GetErrorMessageFn = const char* (*)(const Status*);
using CreateEnvFn = Status* (*)(int level, const char* id, Env** out);
using CreateSessionFn = Status* (*)(const Env*, const char* path, const SessionOptions*, Session** out);
using RunFn = Status* (*)(Session*, const void* run_options, const char* const* input_names,
                          const Value* const* inputs, std::size_t input_count, const char* const* output_names,
                          std::size_t output_count, Value** outputs);
using CreateSessionOptionsFn = Status* (*)(SessionOptions** out);
using SetIntraOpNumThreadsFn = Status* (*)(SessionOptions*, int threads);
using SessionGetCountFn = Status* (*)(const Session*, std::size_t* out);
using CreateTensorFn = Status* (*)(const MemoryInfo*, void* data, std::size_t bytes, const std::int64_t* shape,
                                   std::size_t rank, int type, Value** out);
using IsTensorFn = Status* (*)(const Value*, int* out);
using GetTensorMutableDataFn = Status* (*)(Value*, void** out);
using CreateCpuMemoryInfoFn = Status* (*)(int allocator, int mem_type, MemoryInfo** out);
using MemoryInfoGetNameFn = Status* (*)(const MemoryInfo*, const char** out);
// Release calls return nothing, so they are called directly and not through Check().
template <class T>
using ReleaseFn = void (*)(T*);

}  // namespace

// A null status means success. Otherwise the status is owned here: its text is copied into
// `message` before the release, because the text belongs to the status, and only then is the
// exception thrown. A failed Run reads "ONNX Runtime, Run: " and then the library's text.
void Api::Check(Status* status, const char* what) const {
    if (status == nullptr) return;
    std::string message = std::string("ONNX Runtime, ") + what + ": " + At<GetErrorMessageFn>(kGetErrorMessage)(status);
    At<ReleaseFn<Status>>(kReleaseStatus)(status);
    throw std::runtime_error(message);
}

const Api& Api::Load(const std::filesystem::path& library) {
    static Api api;
    // A set table marks the library as loaded, so later calls return the same object and do not
    // look at `library` again.
    if (api.table_ != nullptr) return api;
    // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load and not
    // a later call. The handle is kept open after a successful load, since table_ points into the
    // library.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("cannot load ONNX Runtime: ") + dlerror());
    auto get_base = reinterpret_cast<const ApiBase* (*)()>(dlsym(handle, "OrtGetApiBase"));
    if (get_base == nullptr) throw std::runtime_error(library.string() + " has no OrtGetApiBase");
    const ApiBase* base = get_base();
    // Read before the table is asked for, so that the error below can name the version.
    api.version_ = base->get_version_string();
    api.table_ = base->get_api(kApiVersion);
    if (api.table_ == nullptr) throw std::runtime_error("ONNX Runtime " + api.version_ + " serves no API version 16");

    // The status calls are probed first because Check() itself depends on two of them. Check()
    // cannot be used here: a non-null status is the result wanted.
    Status* probe = api.At<CreateStatusFn>(kCreateStatus)(kInvalidArgument, "probe");
    // Compared before the release, which ends the life of the message. The text is fetched only if
    // the code came back as 2.
    const bool status_ok = api.At<GetErrorCodeFn>(kGetErrorCode)(probe) == kInvalidArgument &&
                           std::strcmp(api.At<GetErrorMessageFn>(kGetErrorMessage)(probe), "probe") == 0;
    api.At<ReleaseFn<Status>>(kReleaseStatus)(probe);
    if (!status_ok) throw std::runtime_error("ONNX Runtime's table does not have the status calls where expected");
    // cpu_ is kept for the life of the object. Tensor() passes it on each call, so it has to exist
    // before the tensor probe below.
    api.Check(api.At<CreateCpuMemoryInfoFn>(kCreateCpuMemoryInfo)(kArenaAllocator, kMemTypeDefault, &api.cpu_),
              "CreateCpuMemoryInfo");
    const char* name = nullptr;
    api.Check(api.At<MemoryInfoGetNameFn>(kMemoryInfoGetName)(api.cpu_, &name), "MemoryInfoGetName");
    if (name == nullptr || std::strcmp(name, "Cpu") != 0) {
        throw std::runtime_error("ONNX Runtime's table does not have the memory calls where expected");
    }
    // Two doubles in shape {1, 2} take 16 bytes, which is sizeof probe_data.
    double probe_data[2] = {1.0, 2.0};
    Value* value = api.Tensor(probe_data, sizeof probe_data, {1, 2}, Element::Double);
    int is_tensor = 0;
    void* data = nullptr;
    api.Check(api.At<IsTensorFn>(kIsTensor)(value, &is_tensor), "IsTensor");
    api.Check(api.At<GetTensorMutableDataFn>(kGetTensorMutableData)(value, &data), "GetTensorMutableData");
    // Released before the verdict so that both outcomes free it. The test below compares only the
    // address in `data` and does not read through it.
    api.Release(value);
    if (is_tensor != 1 || data != probe_data) {
        throw std::runtime_error("ONNX Runtime's table does not have the tensor calls where expected");
    }
    return api;
}

// The caller owns the result and gives it back with Release(), after the sessions made from it.
Env* Api::CreateEnv() const {
    Env* env = nullptr;
    Check(At<CreateEnvFn>(kCreateEnv)(kLoggingWarning, "bench", &env), "CreateEnv");
    return env;
}

// The options serve only to create the session, so they are released on both the normal and the
// throwing path.
Session* Api::CreateSession(Env* env, const std::filesystem::path& model, int threads) const {
    SessionOptions* options = nullptr;
    Check(At<CreateSessionOptionsFn>(kCreateSessionOptions)(&options), "CreateSessionOptions");
    Session* session = nullptr;
    try {
        // With 0 the setter is not called at all, which leaves the library's own default in place.
        if (threads > 0) Check(At<SetIntraOpNumThreadsFn>(kSetIntraOpNumThreads)(options, threads), "SetIntraOpNumThreads");
        Check(At<CreateSessionFn>(kCreateSession)(env, model.c_str(), options, &session), "CreateSession");
    } catch (...) {
        At<ReleaseFn<SessionOptions>>(kReleaseSessionOptions)(options);
        throw;
    }
    At<ReleaseFn<SessionOptions>>(kReleaseSessionOptions)(options);
    // Run() passes exactly one name and one value each way, so a model with, say, two inputs is
    // turned down here.
    std::size_t inputs = 0, outputs = 0;
    Check(At<SessionGetCountFn>(kSessionGetInputCount)(session, &inputs), "SessionGetInputCount");
    Check(At<SessionGetCountFn>(kSessionGetOutputCount)(session, &outputs), "SessionGetOutputCount");
    if (inputs != 1 || outputs != 1) {
        // The caller never receives this pointer when the exception is thrown, so it is released
        // first.
        Release(session);
        throw std::runtime_error(model.string() + ": ONNX Runtime counts " + std::to_string(inputs) + " inputs and " +
                                 std::to_string(outputs) + " outputs, not one of each");
    }
    return session;
}

// `bytes` has to cover the whole shape: {1, 10} needs 80 bytes as Double and 40 as Float. The
// element type crosses the C interface as its number, 11 for Double.
Value* Api::Tensor(void* data, std::size_t bytes, const std::vector<std::int64_t>& shape, Element type) const {
    Value* value = nullptr;
    Check(At<CreateTensorFn>(kCreateTensorWithDataAsOrtValue)(cpu_, data, bytes, shape.data(), shape.size(),
                                                               static_cast<int>(type), &value),
          "CreateTensorWithDataAsOrtValue");
    return value;
}

void Api::Run(Session* session, Value* input, Value* output) const {
    // The names the runtime's ONNX writer gives the graph's input and output.
    static const char* const input_name = "input";
    static const char* const output_name = "output";
    const Value* inputs[] = {input};
    Value* outputs[] = {output};
    // Null run options select the defaults. The address of each name pointer serves as an array of
    // one, matching the counts of 1. As outputs[0] is already set, the library fills that tensor
    // and does not allocate another.
    Check(At<RunFn>(kRun)(session, nullptr, &input_name, inputs, 1, &output_name, 1, outputs), "Run");
}

// The pointer's type picks the overload, and with it the matching release position. Releasing a
// Value from Tensor() leaves the caller's buffer alone.
void Api::Release(Env* env) const { At<ReleaseFn<Env>>(kReleaseEnv)(env); }
void Api::Release(Session* session) const { At<ReleaseFn<Session>>(kReleaseSession)(session); }
void Api::Release(Value* value) const { At<ReleaseFn<Value>>(kReleaseValue)(value); }

std::filesystem::path DefaultLibrary() {
    // The source directory is fixed when the benchmarks are built, and the rest of the path names
    // the Linux x64 library. Nothing checks here that the file exists; dlopen in Load() reports it
    // if it does not.
    return std::filesystem::path(VANTOR_SOURCE_DIR) /
           "build/onnxruntime/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1";
}

}  // namespace bench::ort
